/*
 * Chooses palette indices for a sheet's grid and labels. A colour given as text is either a
 * decimal index or a hex colour matched to the nearest palette entry by squared RGB distance;
 * without one, the label colour is picked by its contrast in luminance with index 0. Both searches
 * replace the best only on a strict improvement, so the lowest of equal indices wins.
 */
#include "vek_cli/sheet/sheet_ink.h"

#include <cstdlib>

namespace vek_cli {

namespace {

// The weights add up to 1000, so the result stays within 0 to 255.
int luminance(const image::Colour& colour) {
  return (299 * colour.red + 587 * colour.green + 114 * colour.blue) / 1000;
}

int squared_distance(const image::Colour& a, const image::Colour& b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

std::optional<image::Colour> parse_hex(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str() + 1, &end, 16);
  // strtoul itself accepts a sign or leading space, so "#-10000" would otherwise pass as a number.
  if (*end != '\0' || text.find_first_of("+- ", 1) != std::string::npos) return std::nullopt;
  return image::Colour{static_cast<std::uint8_t>(value >> 16),
                       static_cast<std::uint8_t>(value >> 8 & 0xFF),
                       static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace

std::optional<std::uint8_t> palette_index(const std::string& colour, const image::Palette& palette,
                                          bool transparent_zero, std::string& error) {
  // Text of digits alone is never tried as a colour. The length is checked before stoul, which
  // would throw on a number too long for it.
  if (!colour.empty() && colour.find_first_not_of("0123456789") == std::string::npos) {
    if (colour.size() <= 3 && std::stoul(colour) <= 255) {
      return static_cast<std::uint8_t>(std::stoul(colour));
    }
  } else if (const std::optional<image::Colour> wanted = parse_hex(colour)) {
    std::size_t best = transparent_zero ? 1 : 0;
    for (std::size_t i = best + 1; i < 256; ++i) {
      if (squared_distance(palette.colours[i], *wanted) <
          squared_distance(palette.colours[best], *wanted)) {
        best = i;
      }
    }
    return static_cast<std::uint8_t>(best);
  }
  error = "'" + colour + "' is neither a palette index (0 to 255) nor a colour as #rrggbb";
  return std::nullopt;
}

std::uint8_t label_ink(const image::Palette& palette) {
  const int background = luminance(palette.colours[0]);
  std::size_t best = 1;
  for (std::size_t i = 2; i < 256; ++i) {
    if (std::abs(luminance(palette.colours[i]) - background) >
        std::abs(luminance(palette.colours[best]) - background)) {
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace vek_cli
