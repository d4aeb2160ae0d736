#include "vek/row_cursor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vek {

namespace {

// Reads `size` bytes at `offset` without moving the file's position, which threads share.
bool read_at(const File& file, std::uint64_t offset, std::uint8_t* into, std::size_t size) {
  return file.read_at(into, size, offset) == size;
}

}  // namespace

RowCursor::RowCursor(const File& file, std::uint64_t file_size, std::uint16_t width,
                     std::uint64_t offset, std::size_t read_size)
    : file_(&file),
      file_size_(file_size),
      width_(width),
      start_(offset),
      at_(offset),
      read_size_(std::max<std::size_t>(read_size, 1)) {}

bool RowCursor::show(std::size_t at_least) {
  shown_from_ = at_;
  shown_to_ = std::min<std::uint64_t>(at_ + std::max(read_size_, at_least), file_size_);
  buffer_.resize(static_cast<std::size_t>(shown_to_ - shown_from_));
  shown_ = buffer_.data();
  return read_at(*file_, shown_from_, buffer_.data(), buffer_.size());
}

CursorStatus RowCursor::next_record() {
  if (failure_ != CursorStatus::row) return failure_;
  if (at_ >= shown_to_ && !show(0)) return failure_ = CursorStatus::read_failed;
  const std::uint8_t* bytes = shown_ + (at_ - shown_from_);
  RowDecode decoded = decode_row(bytes, static_cast<std::size_t>(shown_to_ - at_), width_);
  while (decoded.status == DecodeStatus::incomplete && shown_to_ < file_size_) {
    // The buffer ends inside the record, short of the end of the file: read again from the
    // record, at least all of it once its length is known (reads smaller than a record's
    // fields take two rounds), and always more than before.
    const std::size_t available = static_cast<std::size_t>(shown_to_ - at_);
    const std::size_t record = available >= 4 ? 4 + std::size_t{load_u16(bytes + 2)} : 4;
    if (!show(std::max(record, available + 1))) return failure_ = CursorStatus::read_failed;
    bytes = shown_;
    decoded = decode_row(bytes, static_cast<std::size_t>(shown_to_ - at_), width_);
  }
  switch (decoded.status) {
    case DecodeStatus::row:
      record_ = decoded.record;
      at_ += decoded.size;
      ++rows_;
      return CursorStatus::row;
    case DecodeStatus::bad_format:
      // decode_row refuses a record only once both its fields are there.
      failed_lead_ = load_u16(bytes);
      failed_run_ = load_u16(bytes + 2);
      return failure_ = CursorStatus::bad_format;
    case DecodeStatus::incomplete:
      break;
  }
  return failure_ = CursorStatus::cut_short;
}

CursorStatus RowCursor::next_row(std::uint8_t* row) {
  const CursorStatus status = next_record();
  if (status != CursorStatus::row) return status;
  if (record_.lead == EMPTY_ROW_MARKER) {
    std::memset(row, 0, width_);
    return status;
  }
  std::memset(row, 0, record_.lead);
  std::memcpy(row + record_.lead, record_.run_bytes, record_.run_length);
  std::memset(row + record_.lead + record_.run_length, 0, tail_length(record_, width_));
  return status;
}

std::string RowCursor::problem() const {
  const std::string row = "row " + std::to_string(rows_) + ": ";
  const std::string passes = " passes the row's " + std::to_string(width_) + " bytes";
  switch (failure_) {
    case CursorStatus::row:
      return {};
    case CursorStatus::bad_format:
      if (failed_lead_ > width_) return row + "lead " + std::to_string(failed_lead_) + passes;
      return row + "lead " + std::to_string(failed_lead_) + " + run " +
             std::to_string(failed_run_) + passes;
    case CursorStatus::cut_short:
      return row + "cut short at the end of the file";
    case CursorStatus::read_failed:
      return row + "the file could not be read";
  }
  return {};
}

}  // namespace vek
