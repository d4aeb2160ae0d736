#include "image/colour_index.h"

namespace image {

ColourIndex::ColourIndex(const Palette& palette) {
  keys_.fill(EMPTY);
  // In index order, keeping the first of each colour: its lowest index.
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    const std::uint32_t colour = key(palette.colours[i]);
    std::uint32_t slot = first_slot(colour);
    while (keys_[slot] != EMPTY && keys_[slot] != colour) slot = (slot + 1) % SLOTS;
    if (keys_[slot] == EMPTY) {
      keys_[slot] = colour;
      indices_[slot] = static_cast<std::uint8_t>(i);
    }
  }
}

}  // namespace image
