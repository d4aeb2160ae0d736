// The one allocation of a run: the address table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vek/format.h"

namespace vek {

/// Owns the address table as stored in the file. Rows never pass through it: they stream
/// through windows on the files.
class WorkingBlock {
 public:
  /// Obtains the block for a header; false when it cannot be had. The tools have always refused
  /// a header whose table and row together come to 0 bytes (an empty file), and still do.
  bool allocate(const VekHeader& header);
  /// Frees the block.
  void release() { bytes_.reset(); }

  /// The table area, `entry_count` × 4 bytes.
  std::uint8_t* table_bytes() { return bytes_.get(); }
  /// The table as slots.
  AddressTable table() const { return {bytes_.get(), entry_count_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint16_t entry_count_ = 0;
};

}  // namespace vek
