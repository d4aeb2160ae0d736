/*
 * Finds the slots that name an offset, and points chosen slots at a new one.
 */
#include "vek/write/slots.h"

namespace vek {

bool point_slots(File& vek, const std::uint16_t* slots, std::size_t count, std::uint64_t at,
                 std::size_t& pointed) {
  std::uint8_t value[SLOT_SIZE];
  store_u32(value, at);
  // The caller's variable is the loop counter itself, so if the third write fails it is left at 2,
  // the number of slots already changed.
  for (pointed = 0; pointed < count; ++pointed) {
    const std::uint64_t position = HEADER_SIZE + SLOT_SIZE * std::uint64_t{slots[pointed]};
    if (!vek.write_at(value, SLOT_SIZE, position)) return false;
  }
  return true;
}

std::vector<std::uint16_t> slots_naming(std::span<const std::uint32_t> offsets,
                                        std::uint64_t offset) {
  std::vector<std::uint16_t> found;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] == offset) found.push_back(static_cast<std::uint16_t>(i));
  }
  return found;
}

}  // namespace vek
