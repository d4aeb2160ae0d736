// Palettes: the colour of each of the 256 byte values, from a file or built in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace image {

/// One colour, 8 bits a channel.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

/// The colours of the byte values 0 to 255; values a palette file does not give are black.
struct Palette {
  std::array<Colour, 256> colours{};
  /// How the user named it: "grey" or the file name given.
  std::string name;
};

/// The built-in palette: byte i is grey level i.
Palette grey_palette();

/// Loads the palette the user named: "grey", or a JASC-PAL file, a GIMP .gpl file, a raw file
/// of 768 bytes of RGB triples (6-bit VGA values when no byte is above 63) or an indexed PNG.
/// Gives no value, with `error` saying what is wrong (naming the file), when it cannot.
std::optional<Palette> load_palette(const std::string& name, std::string& error);

/// The same for a palette file's bytes already in memory; `name` is used in messages.
std::optional<Palette> parse_palette(std::span<const std::uint8_t> bytes, const std::string& name,
                                     std::string& error);

}  // namespace image
