// Colours that several palette indices have: a pixel of one keeps the index the entry already
// holds there when that index has its colour; only otherwise does it take the lowest index
// other than 0, and the import says so. An opaque pixel keeps a blank (0) only in a picture
// that holds no transparency, as an editor that flattens blank onto 0's colour saves it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/palette.h"

namespace image {

/// The pixels of one repeated colour stored at an index that is not the entry's own there.
struct RepeatResolved {
  Colour colour;
  std::vector<std::uint8_t> indices;  ///< every index that has the colour, lowest first
  std::uint8_t stored = 0;            ///< the index they were stored as
  std::uint64_t pixels = 0;
};

/// The rule for the colours of a palette that several indices have, applied to rows mapped by
/// colour, whose values are each colour's lowest index other than 0 (0 for blank, and for a
/// colour no other index has).
class RepeatedColours {
 public:
  explicit RepeatedColours(const Palette& palette);
  /// Whether the palette repeats any colour, so that there is anything to resolve.
  bool any() const { return any_; }
  /// Turns the `width` values of `row` into those stored: a pixel of a repeated colour takes
  /// `current`'s index at its place when that has its colour; blank (0) only when
  /// `keeps_blank`, for a picture that holds no transparency and so draws blank in 0's colour.
  /// `current` is the entry's row as it is now, or null when there is none. Counts the pixels
  /// that take the lowest index other than 0.
  void resolve(std::uint8_t* row, const std::uint8_t* current, std::uint32_t width,
               bool keeps_blank);
  /// The pixels resolved away from the entry's own index so far, by the index they took.
  std::vector<RepeatResolved> resolved() const;

 private:
  std::array<Colour, 256> colours_;
  std::array<bool, 256> repeated_{};  // never for 0: blank, or a colour only 0 has
  std::array<std::uint64_t, 256> counts_{};
  bool any_ = false;
};

/// The line that tells what `resolved` did to the image `name`, without the program's prefix:
/// `IMAGE: 1596 pixels of #000000, which indices 0 and 16 both have, stored as 16`; empty when
/// nothing was resolved.
std::string repeated_colours_line(const std::string& name,
                                  const std::vector<RepeatResolved>& resolved);

}  // namespace image
