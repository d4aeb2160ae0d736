// Importing a PNG: its indices, grey levels or colours as byte values.
#pragma once

#include <span>

#include "image/decoded_rows.h"
#include "image/import.h"

namespace image {

/// Decodes the PNG read from `input` (whose first bytes, `already_read`, were taken to tell
/// its kind) into `out`. `path` names it in messages.
ImportResult import_png(vek::File& input, std::span<const std::uint8_t> already_read,
                        const std::string& path, const Palette& palette, Size expected,
                        vek::File& raw);

}  // namespace image
