// Putting an image back: a RAW file encoded, row by row, into a file at a given position.
//
// A patch that must stay within a room is made in two passes: measure_encoding() finds the
// length of the canonical encoding and the shape of every row's record, the caller compares the
// length with the room, and write_encoding() writes records of exactly those shapes, so that
// the write never passes the measured length whatever happens to the RAW file in between.
// Where the room holds the longest encoding any image of the size can have, encode_entry()
// does it in one pass.
#pragma once

#include <cstdint>

#include "vek/codec.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// How reading and encoding a RAW image ended.
enum class EncodeStatus {
  done,
  short_image,         ///< the RAW file ends before `width` × `height` bytes
  read_failed,         ///< the RAW file could not be read (or copied) or was found cut short;
                       ///< nothing was written
  read_failed_midway,  ///< the same, found after part of the encoding was written
  write_failed,        ///< the system failed to write the output
};

/// Makes the RAW file one that can be read twice from its start: a pipe or a device is first
/// copied, up to `size` bytes, into a scratch file that takes its place.
EncodeStatus make_rereadable(File& raw, std::uint64_t size);

/// The canonical encoding of an image as measured: its length and the shape (lead and run
/// length) of every row's record. Its size is fixed (256 KiB) whatever the image; nothing is
/// allocated.
class MeasuredEncoding {
 public:
  /// The most rows an image has.
  static constexpr std::uint32_t MAX_ROWS = 65535;

  /// Bytes of the whole encoding.
  std::uint64_t length() const { return length_; }
  /// Rows measured.
  std::uint32_t rows() const { return rows_; }
  /// The record of row `y` (below rows()) in its measured shape, its run read from the row's
  /// bytes at `row`.
  RowRecord record(std::uint32_t y, const std::uint8_t* row) const;

  /// Forgets every row.
  void clear();
  /// Adds the record of the next row.
  void add(const RowRecord& record);

 private:
  std::uint16_t lead_[MAX_ROWS];
  std::uint16_t run_length_[MAX_ROWS];
  std::uint32_t rows_ = 0;
  std::uint64_t length_ = 0;
};

/// Measures the canonical encoding of the image at the RAW file's start into `measured`;
/// short_image when the file is shorter than the image.
EncodeStatus measure_encoding(File& raw, const RawImage& image, MeasuredEncoding& measured);

/// Writes the encoding measured for `image` to `out` from byte `position` on: each row's record
/// in its measured shape, its run taken from what the RAW file holds now. Exactly
/// measured.length() bytes are written, or fewer on a failure. A RAW file found shorter than
/// the image gives read_failed (nothing written) or read_failed_midway.
EncodeStatus write_encoding(File& raw, const RawImage& image, const MeasuredEncoding& measured,
                            File& out, std::uint64_t position);

/// Encodes the image afresh, in one pass, into `out` from byte `position` on: up to
/// image.max_encoded_size() bytes, for a place with room for any image of the size.
EncodeStatus encode_entry(File& raw, const RawImage& image, File& out, std::uint64_t position);

}  // namespace vek
