/*
 * Lays the header out in its 12 bytes and takes the pad bytes back out, and finds the stored
 * offset that follows a given one.
 */
#include "vek/format.h"

namespace vek {

void encode_header(std::uint8_t* bytes, const VekHeader& header, const HeaderPad& pad) {
  std::memcpy(bytes, pad.data(), 4);
  store_u16(bytes + 4, header.width);
  store_u16(bytes + 6, header.height);
  store_u16(bytes + 8, header.entry_count);
  std::memcpy(bytes + 10, pad.data() + 4, 2);
}

HeaderPad decode_pad(const std::uint8_t* bytes) {
  HeaderPad pad;
  std::memcpy(pad.data(), bytes, 4);
  std::memcpy(pad.data() + 4, bytes + 10, 2);
  return pad;
}

std::uint64_t AddressTable::next_offset_after(std::uint64_t offset) const {
  std::uint64_t nearest = 0;
  // Slots may be in any order, so each is compared: for slots 300, 100, 200 and `offset` 100,
  // `nearest` becomes 300, then 200.
  for (std::uint16_t i = 0; i < entry_count_; ++i) {
    const std::uint64_t candidate = slot(i);
    if (candidate > offset && (nearest == 0 || candidate < nearest)) nearest = candidate;
  }
  return nearest;
}

}  // namespace vek
