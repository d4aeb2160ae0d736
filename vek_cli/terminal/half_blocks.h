// Drawing an image in a terminal, two pixel rows a line of text: in 24-bit colour, each
// character cell an upper half block (▀) whose foreground is the upper pixel and whose
// background is the lower one; or in plain characters, a shade of grey by luminance.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/palette.h"

namespace vek_cli {

/// An image's size once scaled to fit a number of text columns.
struct ScaledSize {
  std::uint32_t width = 0;   ///< pixels across, one a text column
  std::uint32_t height = 0;  ///< pixel rows, two a line of text
};

/// Scales `width` × `height` down, keeping its shape, so that it is at most `columns` wide;
/// an image that fits is left as it is.
ScaledSize fit_to_columns(std::uint32_t width, std::uint32_t height, std::uint32_t columns);

/// Scales `width` × `height` to fit `columns` text columns and, when `lines` is not 0, that
/// many lines of text: down as fit_to_columns does when it is too wide, else up by the
/// largest whole number that fits both (at least 1).
ScaledSize fit_to_view(std::uint32_t width, std::uint32_t height, std::uint32_t columns,
                       std::uint32_t lines);

/// How the cells are drawn.
enum class Drawing {
  colour,  ///< half blocks in 24-bit colour escapes
  plain,   ///< ASCII only: blank as a space, other pixels a character by luminance
};

/// Takes an image's rows from the top and prints a line of text for every two pixel rows of
/// the scaled image. Blank pixels (index 0) are left as the terminal's background.
class HalfBlockPainter {
 public:
  /// For an image of `width` × `height` pixels drawn at `size`.
  HalfBlockPainter(const image::Palette& palette, std::uint32_t width, std::uint32_t height,
                   ScaledSize size, Drawing drawing = Drawing::colour);

  /// Takes source row `y` (rows come in order from 0) and prints what it completes.
  void take_row(std::uint32_t y, const std::uint8_t* row, std::FILE* out);
  /// Prints the last line when the scaled image has an odd number of rows.
  void finish(std::FILE* out);

 private:
  void sample(const std::uint8_t* row, std::vector<std::uint8_t>& into) const;
  void print_line(const std::uint8_t* lower, std::FILE* out) const;
  void print_plain_line(const std::uint8_t* lower, std::FILE* out) const;

  const image::Palette& palette_;
  std::uint32_t width_;
  std::uint32_t height_;
  ScaledSize size_;
  Drawing drawing_;
  std::uint32_t next_ = 0;  // the next scaled row to fill
  std::vector<std::uint8_t> upper_;
  std::vector<std::uint8_t> lower_;
};

}  // namespace vek_cli
