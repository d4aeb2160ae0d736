// Comparing stored bytes: an encoding with what a file holds.
#pragma once

#include <cstdint>
#include <optional>

#include "vek/file.h"

namespace vek {

/// Whether the `length` bytes of `a` from `a_at` are those of `b` from `b_at`; false when
/// either ends before; no value when either cannot be read.
std::optional<bool> same_bytes(const File& a, std::uint64_t a_at, const File& b, std::uint64_t b_at,
                               std::uint64_t length);

}  // namespace vek
