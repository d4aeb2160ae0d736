#include "vek/working_block.h"

#include <new>

namespace vek {

bool WorkingBlock::allocate(const VekHeader& header) {
  // In 64 bits the sum cannot wrap: files beyond the old 16-bit bound get their full block.
  const std::size_t size = SLOT_SIZE * std::size_t{header.entry_count} + header.width;
  if (size == 0) return false;
  bytes_.reset(new (std::nothrow) std::uint8_t[size]());
  entry_count_ = header.entry_count;
  return bytes_ != nullptr;
}

}  // namespace vek
