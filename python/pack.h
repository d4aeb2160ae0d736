// Making a new VEK file from pictures in memory, by the protocol of `vek pack`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/failure.h"
#include "vek/write/pack.h"

namespace vek_python {

/// Writes the file `out` of `header`'s size, one entry for each of `pictures` (width × height
/// bytes each), in index order; `out` is the old file or the whole new one at every instant.
std::optional<Failure> pack_pictures(const std::string& out, const vek::PackHeader& header,
                                     const std::vector<std::vector<std::uint8_t>>& pictures);

}  // namespace vek_python
