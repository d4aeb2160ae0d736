// Finding the palette index of a colour, for images saved as RGB.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "image/palette.h"

namespace image {

/// The lowest index other than 0 of each colour of a palette (0 only for a colour no other
/// index has), looked up by colour.
class ColourIndex {
 public:
  explicit ColourIndex(const Palette& palette);
  /// The lowest index other than 0 whose colour is exactly `colour`, else 0 when index 0 has
  /// it, else nothing.
  std::optional<std::uint8_t> find(Colour colour) const {
    const std::uint32_t wanted = key(colour);
    for (std::uint32_t slot = first_slot(wanted);; slot = (slot + 1) % SLOTS) {
      if (keys_[slot] == wanted) return indices_[slot];
      if (keys_[slot] == EMPTY) return std::nullopt;
    }
  }

 private:
  // An open-addressed table four times the palette's size, small enough to stay in the
  // cache: a lookup is a multiplication and a probe or two, for every pixel of an image.
  static constexpr std::uint32_t SLOTS = 1024;
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;  // no colour has this key

  static std::uint32_t key(Colour colour) {
    return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
  }
  static std::uint32_t first_slot(std::uint32_t key) { return key * 0x9E3779B1u >> 22; }

  std::array<std::uint32_t, SLOTS> keys_;
  std::array<std::uint8_t, SLOTS> indices_{};
};

}  // namespace image
