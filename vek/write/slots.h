// Pointing slots of the address table at a place: the step every safe put takes, alone or in a
// batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// Writes `at` into the first `count` of `slots`, one 4-byte write each (a write that cannot
/// tear), without flushing; `pointed` counts the slots written, so that a failure can be undone.
bool point_slots(File& vek, const std::uint16_t* slots, std::size_t count, std::uint64_t at,
                 std::size_t& pointed);

/// The slots of a table, given by its offsets, that name `offset`, in index order.
std::vector<std::uint16_t> slots_naming(std::span<const std::uint32_t> offsets,
                                        std::uint64_t offset);

}  // namespace vek
