/*
 * Hashes row records rather than pixels, so an image in memory can be matched against its stored
 * form. encoding_checksum() encodes each row and stored_checksum() reads each record back; both
 * feed add_record() in row order, on which the hash depends.
 */
#include "vek/checksum.h"

#include <cerrno>

#include "vek/row_cursor.h"

namespace vek {

void EncodingChecksum::add(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
  }
}

void EncodingChecksum::add_record(const RowRecord& record) {
  std::uint8_t fields[4];
  add(fields, store_fields(record, fields));
  // An all-zero row adds just its two marker bytes.
  if (record.lead != EMPTY_ROW_MARKER) add(record.run_bytes, record.run_length);
}

std::uint64_t encoding_checksum(const std::uint8_t* pixels, const RawImage& image) {
  EncodingChecksum checksum;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    checksum.add_record(encode_row(pixels + std::uint64_t{y} * image.width, image.width));
  }
  return checksum.value();
}

std::optional<std::uint64_t> stored_checksum(File& file, std::uint64_t file_size,
                                             const RawImage& image, std::uint64_t offset) {
  if (offset > file_size) {
    // Zero tells the caller that no system call failed.
    errno = 0;
    return std::nullopt;
  }
  RowCursor cursor(file, file_size, image.width, offset);
  EncodingChecksum checksum;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Cleared for each row, so an older value is not taken for this read's failure.
    errno = 0;
    if (cursor.next_record() != CursorStatus::row) return std::nullopt;
    checksum.add_record(cursor.record());
  }
  return checksum.value();
}

}  // namespace vek
