/*
 * Compares stored bytes in bounded memory, either between two files or between a file and an
 * encoding made row by row. For the latter, add_row() encodes a row and next_bytes_are() matches
 * its pieces in file order, refilling one buffer whenever at_ catches up with shown_to_. start()
 * has to come before the first add_row(), since file_ is null until then.
 */
#include "vek/compare.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "vek/codec.h"

namespace vek {

std::optional<bool> same_bytes(const File& a, std::uint64_t a_at, const File& b, std::uint64_t b_at,
                               std::uint64_t length) {
  constexpr std::size_t CHUNK = 64 * 1024;
  const std::unique_ptr<std::uint8_t[]> mine(new std::uint8_t[CHUNK]);
  const std::unique_ptr<std::uint8_t[]> theirs(new std::uint8_t[CHUNK]);
  for (std::uint64_t done = 0; done < length;) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, length - done));
    const std::optional<std::size_t> got_a = a.read_at(mine.get(), part, a_at + done);
    const std::optional<std::size_t> got_b = b.read_at(theirs.get(), part, b_at + done);
    // Tested before the lengths, so a failure on one side gives no value even when the other side
    // merely ended early.
    if (!got_a || !got_b) return std::nullopt;
    if (*got_a != part || *got_b != part) return false;
    if (std::memcmp(mine.get(), theirs.get(), part) != 0) return false;
    done += part;
  }
  return true;
}

namespace {

// Bytes read at a time: an entry of a few hundred rows in one read.
constexpr std::size_t MATCH_READ_SIZE = 64 * 1024;

}  // namespace

// Not zeroed: the pages a read does not fill are never touched.
EncodingMatch::EncodingMatch()
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(MATCH_READ_SIZE)) {}

void EncodingMatch::start(const File& file, std::uint64_t offset, const RawImage& image) {
  file_ = &file;
  at_ = offset;
  end_ = offset + image.max_encoded_size();
  // Leaves the buffer's range empty: at_ equals shown_to_, so the first comparison reads, and
  // bytes left from an earlier file are never compared.
  shown_from_ = shown_to_ = offset;
  width_ = image.width;
  rows_same_ = 0;
  same_ = true;
  read_failed_ = false;
}

bool EncodingMatch::add_row(const std::uint8_t* row) {
  // After a mismatch at_ may stand inside a record, so later rows are refused until start() sets a
  // new position.
  if (!same_) return false;
  const RowRecord record = encode_row(row, width_);
  std::uint8_t fields[4];
  const std::size_t field_bytes = store_fields(record, fields);
  // The fields go first because each match moves at_ on to the run bytes. An empty row has no run
  // to compare.
  same_ = next_bytes_are(fields, field_bytes) &&
          (record.lead == EMPTY_ROW_MARKER || next_bytes_are(record.run_bytes, record.run_length));
  if (same_) ++rows_same_;
  return same_;
}

bool EncodingMatch::next_bytes_are(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (at_ == shown_to_) {
      // No canonical encoding of the image reaches past end_.
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(MATCH_READ_SIZE, end_ - at_));
      if (wanted == 0) return false;
      const std::optional<std::size_t> got = file_->read_at(buffer_.get(), wanted, at_);
      if (!got) {
        read_failed_ = true;
        return false;
      }
      if (*got == 0) return false;  // the file ends before the encoding does
      shown_from_ = at_;
      shown_to_ = at_ + *got;
    }
    // A piece may straddle two reads: with 3 bytes left in the buffer and 10 to compare, 3 are
    // matched here and the next pass reads on for the other 7.
    const std::size_t part =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, shown_to_ - at_));
    if (std::memcmp(buffer_.get() + (at_ - shown_from_), bytes, part) != 0) return false;
    at_ += part;
    bytes += part;
    size -= part;
  }
  return true;
}

}  // namespace vek
