/*
 * Scans the whole table for the smallest offset above the given one, so slots may stand in any
 * order; equal offsets are passed over.
 */
#include "vek/format.h"

namespace vek {

std::uint64_t AddressTable::next_offset_after(std::uint64_t offset) const {
  std::uint64_t nearest = 0;
  for (std::uint16_t i = 0; i < entry_count_; ++i) {
    const std::uint64_t candidate = slot(i);
    if (candidate > offset && (nearest == 0 || candidate < nearest)) nearest = candidate;
  }
  return nearest;
}

}  // namespace vek
