// Finding the palette index of a colour, for images saved as RGB.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "image/palette.h"

namespace image {

/// The lowest index of each colour of a palette, looked up by colour.
class ColourIndex {
 public:
  explicit ColourIndex(const Palette& palette);
  /// The lowest index whose colour is exactly `colour`, if any.
  std::optional<std::uint8_t> find(Colour colour);

 private:
  static std::uint32_t key(Colour colour) {
    return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
  }

  std::vector<std::pair<std::uint32_t, std::uint8_t>> sorted_;
  // Neighbouring pixels mostly share a colour: the last answer is kept.
  std::uint32_t last_key_ = 0;
  std::optional<std::uint8_t> last_index_;
};

}  // namespace image
