// The colours a sheet draws beside its entries, its grid and its labels, as palette indices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/palette.h"

namespace vek_cli {

/// The index `colour` names: a palette index (0 to 255) as is, or `#rrggbb` as the index of
/// the nearest colour of `palette` (the lowest of equals), index 0 left out when it is
/// transparent. No value, with `error` set, when it is neither.
std::optional<std::uint8_t> palette_index(const std::string& colour, const image::Palette& palette,
                                          bool transparent_zero, std::string& error);

/// The index labels are drawn in when no colour is given: of indices 1 to 255, the colour
/// farthest in luminance from index 0's, the background of the labels.
std::uint8_t label_ink(const image::Palette& palette);

}  // namespace vek_cli
