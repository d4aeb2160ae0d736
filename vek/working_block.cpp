#include "vek/working_block.h"

#include <new>

namespace vek {

bool WorkingBlock::allocate(const VekHeader& header) {
  // Computed in full: a table beyond the old 16-bit bound gets all of its bytes.
  const std::size_t table = SLOT_SIZE * std::size_t{header.entry_count};
  if (table + header.width == 0) return false;
  bytes_.reset(new (std::nothrow) std::uint8_t[table]);
  entry_count_ = header.entry_count;
  return bytes_ != nullptr;
}

}  // namespace vek
