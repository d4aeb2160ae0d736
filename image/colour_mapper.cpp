#include "image/colour_mapper.h"

#include <cmath>

namespace image {

namespace {

constexpr std::size_t FIRST_SLOTS = 1024;

}  // namespace

ColourMapper::ColourMapper(const Palette& palette, bool nearest)
    : exact_(palette), nearest_(nearest) {
  if (!nearest_) return;
  for (std::size_t i = 0; i < palette.colours.size(); ++i) lab_[i] = to_lab(palette.colours[i]);
  seen_keys_.assign(FIRST_SLOTS, EMPTY);
  seen_values_.assign(FIRST_SLOTS, 0);
  mask_ = FIRST_SLOTS - 1;
  shift_ = 32 - 10;
}

std::uint8_t ColourMapper::nearest_index(Colour colour, double& distance) const {
  const Lab lab = to_lab(colour);
  // Index 0 is blank: an opaque pixel never becomes it. A strict comparison keeps the lower
  // index on a tie.
  std::uint8_t best = 1;
  double best_distance = distance_squared(lab, lab_[1]);
  for (std::size_t i = 2; i < lab_.size(); ++i) {
    const double d = distance_squared(lab, lab_[i]);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<std::uint8_t>(i);
    }
  }
  distance = std::sqrt(best_distance);
  return best;
}

Mapping ColourMapper::map_new(Colour colour, std::size_t slot, std::uint8_t& value) {
  std::uint16_t kept = 0;
  Mapping how = Mapping::exact;
  if (const std::optional<std::uint8_t> found = exact_.find(colour)) {
    value = *found;
    kept = value;
  } else {
    double distance = 0;
    value = nearest_index(colour, distance);
    kept = static_cast<std::uint16_t>(0x100 | value);
    how = Mapping::nearest;
    // Until the table of colours seen starts afresh, a colour not in it was never seen.
    if (counted_.empty()) {
      ++summary_.colours;
    } else if (!counted_[key(colour)]) {
      counted_[key(colour)] = true;
      ++summary_.colours;
    }
    ++summary_.pixels;
    if (distance > summary_.largest) summary_.largest = distance;
  }
  seen_keys_[slot] = key(colour);
  seen_values_[slot] = kept;
  if (++seen_count_ * 2 > seen_keys_.size()) grow();
  return how;
}

void ColourMapper::grow() {
  const std::vector<std::uint32_t> keys = std::move(seen_keys_);
  const std::vector<std::uint16_t> values = std::move(seen_values_);
  if (seen_count_ >= MOST_SEEN) {
    // Too many colours to keep: start again with the table as it is, empty, and from now on
    // count the colours mapped to their nearest in a bit for each colour there is.
    if (counted_.empty()) {
      counted_.resize(std::size_t{1} << 24);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != EMPTY && values[i] > 0xFF) counted_[keys[i]] = true;
      }
    }
    seen_keys_.assign(keys.size(), EMPTY);
    seen_values_.assign(keys.size(), 0);
    seen_count_ = 0;
    return;
  }
  seen_keys_.assign(keys.size() * 2, EMPTY);
  seen_values_.assign(keys.size() * 2, 0);
  mask_ = seen_keys_.size() - 1;
  --shift_;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == EMPTY) continue;
    std::size_t slot = first_slot(keys[i]);
    while (seen_keys_[slot] != EMPTY) slot = (slot + 1) & mask_;
    seen_keys_[slot] = keys[i];
    seen_values_[slot] = values[i];
  }
}

}  // namespace image
