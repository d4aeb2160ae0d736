// Importing a PNG: its colours as indices of the target palette, its own indices kept when its
// palette gives them the target's colours.
#pragma once

#include <span>

#include "image/import.h"

namespace image {

/// Decodes the PNG read from `input` (whose first bytes, `already_read`, were taken to tell
/// its kind) into `out`. `path` names it in messages.
ImportResult import_png(vek::File& input, std::span<const std::uint8_t> already_read,
                        const std::string& path, const ImportOptions& options, Size expected,
                        ImageOutput out);

}  // namespace image
