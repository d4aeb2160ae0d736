// Where an import puts the byte values it decodes: the caller's RAW output or sink, row after
// row, or for an interlaced image pass after pass, each pixel at its place; each row's repeated
// colours resolved against the entry's row as it goes out.
#pragma once

#include <cstdint>
#include <vector>

#include "image/import.h"
#include "image/repeated_colours.h"
#include "vek/io/file.h"

namespace image {

/// How the rows of an image mapped by colour are resolved on their way out: by `repeats`,
/// against the entry's rows read from `current` (null for none); `keeps_blank` for a picture
/// that holds no transparency (see RepeatedColours::resolve).
struct Resolving {
  RepeatedColours* repeats = nullptr;
  CurrentRows* current = nullptr;
  bool keeps_blank = false;
};

/// The decoded image going into `out` (a RAW file from its position): `height` rows of `width`
/// bytes.
class DecodedRows {
 public:
  /// Rows going out as they are given, or resolved as `resolving` says when it has a rule.
  DecodedRows(ImageOutput out, std::uint32_t width, std::uint32_t height, Resolving resolving = {});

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
  // The row as it goes out: `row` itself, or its copy resolved against the entry's next row.
  const std::uint8_t* resolved(const std::uint8_t* row);

  ImageOutput out_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> buffer_;
  // Placing pixels: the file that holds the image, and where the image starts in it.
  vek::File scratch_;
  vek::File* placed_ = nullptr;
  std::uint64_t placed_base_ = 0;
  std::vector<std::uint8_t> row_;
  Resolving resolving_;
  std::vector<std::uint8_t> resolved_;
  std::vector<std::uint8_t> current_row_;
  bool current_known_ = false;  // current_row_ holds the entry's row
};

}  // namespace image
