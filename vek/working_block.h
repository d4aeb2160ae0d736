// The one allocation of a run: the address table followed by a row buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vek/format.h"

namespace vek {

/// Owns `entry_count` × 4 + `width` bytes: the address table as stored in the file, then one
/// row of zero bytes.
class WorkingBlock {
 public:
  /// Obtains the block for a header; false when it cannot be had. A block of 0 bytes (an empty
  /// header) counts as a failure, as it always has for these tools.
  bool allocate(const VekHeader& header);
  /// Frees the block.
  void release() { bytes_.reset(); }

  /// The table area, `entry_count` × 4 bytes.
  std::uint8_t* table_bytes() { return bytes_.get(); }
  /// The table as slots.
  AddressTable table() const { return {bytes_.get(), entry_count_}; }
  /// The row buffer: `width` bytes, all zero.
  const std::uint8_t* row_buffer() const { return bytes_.get() + SLOT_SIZE * entry_count_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint16_t entry_count_ = 0;
};

}  // namespace vek
