#include "vek/patch.h"

#include <algorithm>
#include <memory>
#include <new>

#include "vek/codec.h"
#include "vek/io/gather.h"
#include "vek/io/window.h"

namespace vek {

EncodeStatus make_rereadable(File& raw, std::uint64_t size) {
  if (raw.is_regular()) return EncodeStatus::done;
  File copy = File::open_scratch();
  if (!copy.is_open()) return EncodeStatus::read_failed;
  constexpr std::size_t BLOCK = 256 * 1024;
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[BLOCK]);
  if (!buffer) return EncodeStatus::read_failed;
  while (size > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, BLOCK));
    const std::optional<std::size_t> got = raw.read(buffer.get(), part);
    if (!got || !copy.write(buffer.get(), *got)) return EncodeStatus::read_failed;
    if (*got < part) break;  // a short image: the size check that follows reports it
    size -= part;
  }
  if (!copy.seek(0)) return EncodeStatus::read_failed;
  raw = std::move(copy);
  return EncodeStatus::done;
}

namespace {

// Calls `each(row)` for every row of the image at the RAW file's start, a window of rows at a
// time, and `done_with_window()` before each window moves on; stops early when that fails.
// A window holds the rows that start in one span of the file, each row whole.
template <typename Each, typename Done>
EncodeStatus for_each_row(File& raw, const RawImage& image, Each each, Done done_with_window) {
  const std::uint64_t width = std::max<std::uint64_t>(1, image.width);
  FileWindow window;
  for (std::uint32_t y = 0; y < image.height;) {
    const std::uint64_t first = std::uint64_t{y} * image.width;
    const std::uint64_t starting_in_span = (next_span_start(first) - first + width - 1) / width;
    const std::size_t rows =
        static_cast<std::size_t>(std::min<std::uint64_t>(starting_in_span, image.height - y));
    if (!window.show(raw, first, rows * image.width)) {
      return EncodeStatus::read_failed;
    }
    for (std::size_t i = 0; i < rows; ++i) each(window.data() + i * image.width);
    if (!done_with_window()) return EncodeStatus::write_failed;
    y += static_cast<std::uint32_t>(rows);
  }
  return EncodeStatus::done;
}

// Whether the RAW file still holds the whole image. A file cut short inside the last page a
// window maps reads as zeros there rather than faulting, so the size is looked at again once
// the rows have been read.
bool holds_image(const File& raw, const RawImage& image) {
  const std::optional<std::uint64_t> size = raw.size();
  return size && *size >= image.size();
}

}  // namespace

RowRecord MeasuredEncoding::record(std::uint32_t y, const std::uint8_t* row) const {
  const bool blank = lead_[y] == EMPTY_ROW_MARKER;
  return {lead_[y], run_length_[y], blank ? nullptr : row + lead_[y]};
}

void MeasuredEncoding::clear() {
  rows_ = 0;
  length_ = 0;
}

void MeasuredEncoding::add(const RowRecord& record) {
  lead_[rows_] = record.lead;
  run_length_[rows_] = record.run_length;
  ++rows_;
  length_ += record_size(record);
}

EncodeStatus measure_encoding(File& raw, const RawImage& image, MeasuredEncoding& measured) {
  measured.clear();
  const std::optional<std::uint64_t> size = raw.size();
  if (!size) return EncodeStatus::read_failed;
  if (*size < image.size()) return EncodeStatus::short_image;
  const EncodeStatus status = for_each_row(
      raw, image, [&](const std::uint8_t* row) { measured.add(encode_row(row, image.width)); },
      [] { return true; });
  if (status == EncodeStatus::done && !holds_image(raw, image)) return EncodeStatus::read_failed;
  return status;
}

namespace {

// Reads the two ends of a run, so that its pages are mapped (a few dozen at a time) before
// the kernel copies from them: faults taken inside a write are slower.
void touch(const RowRecord& record) {
  if (record.lead == EMPTY_ROW_MARKER) return;
  [[maybe_unused]] volatile std::uint8_t byte = record.run_bytes[0];
  byte = record.run_bytes[record.run_length - 1];
}

// Appends a record: its fields, copied, and its run, straight from the mapped row.
void append_record(GatheredWriter& records, const RowRecord& record) {
  std::uint8_t fields[4];
  records.append_small(fields, store_fields(record, fields));
  if (record.lead != EMPTY_ROW_MARKER) records.append(record.run_bytes, record.run_length);
}

// Writes the record `record_of(y, row)` of every row to `out` from `position` on, and tells
// how a failure to read the RAW file came: before or after the first byte was written.
template <typename RecordOf>
EncodeStatus write_records(File& raw, const RawImage& image, File& out, std::uint64_t position,
                           RecordOf record_of) {
  if (!holds_image(raw, image)) return EncodeStatus::read_failed;  // cut short since measured
  if (!out.seek(position)) return EncodeStatus::write_failed;
  GatheredWriter records(out);
  std::uint32_t y = 0;
  EncodeStatus status = for_each_row(
      raw, image, [&](const std::uint8_t* row) { append_record(records, record_of(y++, row)); },
      [&] { return records.flush(); });
  if (status == EncodeStatus::done && !holds_image(raw, image)) status = EncodeStatus::read_failed;
  if (status == EncodeStatus::write_failed && records.input_vanished()) {
    status = EncodeStatus::read_failed;
  }
  if (status == EncodeStatus::read_failed && records.wrote_any()) {
    status = EncodeStatus::read_failed_midway;
  }
  return status;
}

}  // namespace

EncodeStatus write_encoding(File& raw, const RawImage& image, const MeasuredEncoding& measured,
                            File& out, std::uint64_t position) {
  if (measured.rows() != image.height) return EncodeStatus::read_failed;
  // Rows are not scanned again: each record takes the shape measured, so the encoding keeps
  // its length even if the RAW file has changed since.
  return write_records(raw, image, out, position, [&](std::uint32_t y, const std::uint8_t* row) {
    const RowRecord record = measured.record(y, row);
    touch(record);
    return record;
  });
}

EncodeStatus encode_entry(File& raw, const RawImage& image, File& out, std::uint64_t position) {
  return write_records(raw, image, out, position, [&](std::uint32_t, const std::uint8_t* row) {
    return encode_row(row, image.width);
  });
}

}  // namespace vek
