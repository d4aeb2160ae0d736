// Mapping the colour of a pixel to a palette index: exactly, or on request to the palette
// colour nearest to it in CIE L*a*b*, remembering the colours seen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/cielab.h"
#include "image/colour_index.h"
#include "image/palette.h"

namespace image {

/// What became of one pixel.
enum class Mapping {
  exact,               ///< its colour is in the palette (or it is blank)
  nearest,             ///< its colour is not, and the nearest one was taken
  not_in_palette,      ///< its colour is not, and the nearest one was not asked for
  partly_transparent,  ///< its alpha is between 1 and 254, and the nearest one was not asked for
};

/// What `--nearest` did over an image.
struct NearestSummary {
  std::uint64_t pixels = 0;   ///< pixels whose colour was not in the palette
  std::uint64_t colours = 0;  ///< how many different colours those were
  double largest = 0;         ///< the largest ΔE between such a colour and the one taken
};

/// Maps pixels to indices of one palette. Exact: an opaque pixel becomes the lowest index
/// other than 0 with its colour (0 only when no other has it), alpha 0 becomes 0, any other
/// alpha is refused. Nearest: alpha below 128 becomes 0, the rest is opaque, and a colour the
/// palette lacks becomes the index other than 0 nearest to it (ties: the lower index).
class ColourMapper {
 public:
  ColourMapper(const Palette& palette, bool nearest);

  /// The index of a pixel of `colour` and `alpha` in `value`, and how it was found.
  Mapping map(Colour colour, std::uint8_t alpha, std::uint8_t& value) {
    if (alpha != 255) {
      if (alpha == 0 || (nearest_ && alpha < 128)) {
        value = 0;
        return Mapping::exact;
      }
      if (!nearest_) return Mapping::partly_transparent;
    }
    if (!nearest_) {
      const std::optional<std::uint8_t> found = exact_.find(colour);
      if (!found) return Mapping::not_in_palette;
      value = *found;
      return Mapping::exact;
    }
    return map_seen(colour, value);
  }

  /// Counts `count` more pixels of a colour already mapped to its nearest (a table of values
  /// worked out once, as for an indexed image, calls this for the pixels after the first).
  void count_nearest(std::uint64_t count) { summary_.pixels += count; }

  /// What the nearest colour did so far.
  const NearestSummary& summary() const { return summary_; }

 private:
  static std::uint32_t key(Colour colour) {
    return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
  }
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;  // no colour has this key
  // Colours seen are kept up to this many; then the table starts afresh, so that memory stays
  // bounded on a photograph of millions of colours.
  static constexpr std::size_t MOST_SEEN = 1 << 16;

  // A colour looked up in the table of colours seen, worked out and kept when it is not there.
  Mapping map_seen(Colour colour, std::uint8_t& value) {
    const std::uint32_t wanted = key(colour);
    for (std::size_t slot = first_slot(wanted);; slot = (slot + 1) & mask_) {
      if (seen_keys_[slot] == wanted) {
        value = static_cast<std::uint8_t>(seen_values_[slot]);
        if (seen_values_[slot] > 0xFF) {
          ++summary_.pixels;
          return Mapping::nearest;
        }
        return Mapping::exact;
      }
      if (seen_keys_[slot] == EMPTY) return map_new(colour, slot, value);
    }
  }
  std::size_t first_slot(std::uint32_t wanted) const {
    return (wanted * 0x9E3779B1u) >> shift_ & mask_;
  }
  Mapping map_new(Colour colour, std::size_t slot, std::uint8_t& value);
  std::uint8_t nearest_index(Colour colour, double& distance) const;
  void grow();

  ColourIndex exact_;
  bool nearest_;
  std::array<Lab, 256> lab_{};
  // The colours seen, open-addressed: the key, and the index (plus 0x100 when nearest).
  std::vector<std::uint32_t> seen_keys_;
  std::vector<std::uint16_t> seen_values_;
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
  std::size_t seen_count_ = 0;
  // Every colour mapped to its nearest, one bit each (2 MiB), once the table has started afresh.
  std::vector<bool> counted_;
  NearestSummary summary_;
};

}  // namespace image
