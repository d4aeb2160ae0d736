#include "image/colour_index.h"

#include <algorithm>

namespace image {

ColourIndex::ColourIndex(const Palette& palette) {
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    sorted_.emplace_back(key(palette.colours[i]), static_cast<std::uint8_t>(i));
  }
  // Sorted by colour, then index: the first of each colour is its lowest index.
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                sorted_.end());
  last_key_ = sorted_.front().first;
  last_index_ = sorted_.front().second;
}

std::optional<std::uint8_t> ColourIndex::find(Colour colour) {
  const std::uint32_t wanted = key(colour);
  if (wanted == last_key_) return last_index_;
  const auto at =
      std::lower_bound(sorted_.begin(), sorted_.end(), std::pair{wanted, std::uint8_t{0}});
  last_key_ = wanted;
  last_index_ =
      at != sorted_.end() && at->first == wanted ? std::optional(at->second) : std::nullopt;
  return last_index_;
}

}  // namespace image
