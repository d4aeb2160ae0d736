// Where an import puts the byte values it decodes: the caller's RAW output or sink, row after
// row, or for an interlaced image pass after pass, each pixel at its place.
#pragma once

#include <cstdint>
#include <vector>

#include "image/import.h"
#include "vek/io/file.h"

namespace image {

/// The decoded image going into `out` (a RAW file from its position): `height` rows of `width`
/// bytes.
class DecodedRows {
 public:
  DecodedRows(ImageOutput out, std::uint32_t width, std::uint32_t height);

  /// Appends the next whole row.
  bool append_row(const std::uint8_t* row);

  /// Prepares to place pixels anywhere in the image, for interlaced images: in the RAW file
  /// when it can be written at any place, else in a scratch file copied out by finish().
  bool start_placing();
  /// Puts `count` pixels on row `y`, the first at column `x`, then every `step` columns.
  /// `first_on_row` says no pixel of the row was placed before, so it starts blank.
  bool place(std::uint32_t y, std::uint32_t x, std::uint32_t step, const std::uint8_t* pixels,
             std::uint32_t count, bool first_on_row);

  /// Writes what is left; a RAW file is then positioned after the image.
  bool finish();

 private:
  bool flush();

  ImageOutput out_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> buffer_;
  // Placing pixels: the file that holds the image, and where the image starts in it.
  vek::File scratch_;
  vek::File* placed_ = nullptr;
  std::uint64_t placed_base_ = 0;
  std::vector<std::uint8_t> row_;
};

}  // namespace image
