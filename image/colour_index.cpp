#include "image/colour_index.h"

namespace image {

ColourIndex::ColourIndex(const Palette& palette) {
  keys_.fill(EMPTY);
  // Indices 1 to 255 in order, then 0 (blank), keeping the first of each colour: its lowest
  // index other than 0, and 0 only for a colour no other index has.
  for (std::size_t n = 1; n <= palette.colours.size(); ++n) {
    const std::size_t i = n % palette.colours.size();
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
