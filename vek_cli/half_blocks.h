// Drawing an image in a terminal: each character cell an upper half block (▀) whose
// foreground is the upper pixel and whose background is the lower one, in 24-bit colour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/palette.h"

namespace vek_cli {

/// An image's size once scaled down to fit a number of text columns.
struct ScaledSize {
  std::uint32_t width = 0;   ///< pixels across, one a text column
  std::uint32_t height = 0;  ///< pixel rows, two a line of text
};

/// Scales `width` × `height` down, keeping its shape, so that it is at most `columns` wide;
/// an image that fits is left as it is.
ScaledSize fit_to_columns(std::uint32_t width, std::uint32_t height, std::uint32_t columns);

/// Takes an image's rows from the top and prints a line of text for every two pixel rows of
/// the scaled image. Blank pixels (index 0) are left as the terminal's background.
class HalfBlockPainter {
 public:
  /// For an image of `width` × `height` pixels drawn at `size`.
  HalfBlockPainter(const image::Palette& palette, std::uint32_t width, std::uint32_t height,
                   ScaledSize size);

  /// Takes source row `y` (rows come in order from 0) and prints what it completes.
  void take_row(std::uint32_t y, const std::uint8_t* row, std::FILE* out);
  /// Prints the last line when the scaled image has an odd number of rows.
  void finish(std::FILE* out);

 private:
  void sample(const std::uint8_t* row, std::vector<std::uint8_t>& into) const;
  void print_line(const std::uint8_t* lower, std::FILE* out) const;

  const image::Palette& palette_;
  std::uint32_t width_;
  std::uint32_t height_;
  ScaledSize size_;
  std::uint32_t next_ = 0;  // the next scaled row to fill
  std::vector<std::uint8_t> upper_;
  std::vector<std::uint8_t> lower_;
};

}  // namespace vek_cli
