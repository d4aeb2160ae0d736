// Reading the text palette files: JASC-PAL and GIMP .gpl.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/palette.h"

namespace image {

/// True when the bytes start like a JASC-PAL file.
bool looks_like_jasc(std::span<const std::uint8_t> bytes);
/// True when the bytes start like a GIMP palette.
bool looks_like_gimp(std::span<const std::uint8_t> bytes);

/// Reads a JASC-PAL file: "JASC-PAL", "0100", the count of colours, then "r g b" lines.
std::optional<Palette> parse_jasc(std::span<const std::uint8_t> bytes, const std::string& name,
                                  std::string& error);
/// Reads a GIMP palette: "GIMP Palette", Name:, Columns: and # lines, then "r g b [name]" lines.
std::optional<Palette> parse_gimp(std::span<const std::uint8_t> bytes, const std::string& name,
                                  std::string& error);

}  // namespace image
