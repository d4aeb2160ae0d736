/*
 * Gets a palette of up to 256 colours from a built-in name, a file or bytes in memory.
 * load_palette answers "grey" itself, reads an indexed PNG straight from its descriptor, and loads
 * other files whole for parse_palette, which picks the format from the content. Both PNG routes
 * meet in png_palette. Failures give no value and set an error that starts with the palette's
 * name.
 */
#include "image/palette.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "image/palette_text.h"
#include "image/png_read.h"
#include "image/system_error.h"
#include "vek/io/file.h"

namespace image {

namespace {

constexpr std::size_t RAW_PALETTE_SIZE = 768;
// Text palettes are a few kilobytes; anything this large is not one.
constexpr std::uint64_t LARGEST_TEXT_PALETTE = 1024 * 1024;
constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_like_png(std::span<const std::uint8_t> bytes) {
  // The size test comes first so that memcmp does not read past a shorter input.
  return bytes.size() >= sizeof PNG_SIGNATURE &&
         std::memcmp(bytes.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

const char* colour_type_name(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "grey with alpha";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA";
    default:
      return "of an unknown colour type";
  }
}

// 768 bytes of RGB triples; 6-bit VGA DAC values when none is above 63.
Palette raw_palette(std::span<const std::uint8_t> bytes, const std::string& name) {
  // One value above 63 anywhere makes the whole palette 8-bit; the scale is not chosen per colour.
  bool six_bit = true;
  for (const std::uint8_t value : bytes) six_bit = six_bit && value <= 63;
  const auto widened = [six_bit](std::uint8_t value) {
    // Adding 31, about half of 63, rounds to the nearest level: 63 becomes 255, and 32 gives 8191
    // / 63 = 130, where plain division would give 129.
    return six_bit ? static_cast<std::uint8_t>((value * 255 + 31) / 63) : value;
  };
  Palette palette;
  palette.name = name;
  for (std::size_t i = 0; i < 256; ++i) {
    palette.colours[i] = {widened(bytes[3 * i]), widened(bytes[3 * i + 1]),
                          widened(bytes[3 * i + 2])};
  }
  return palette;
}

// The PLTE of an indexed PNG, read from `reader` once its source is set.
std::optional<Palette> png_palette(png::PngReading& reading, const std::string& name,
                                   std::string& error) {
  png::PngHeader header;
  std::uint8_t rgb[256 * 3];
  int count = 0;
  if (!png::open_png(*reading, header) || !png::read_plte(*reading, rgb, count)) {
    error = name + ": " + reading->message;
    return std::nullopt;
  }
  // Tested separately from the count, since an RGB PNG may also carry a PLTE chunk as a
  // suggestion.
  if (header.colour_type != PNG_COLOR_TYPE_PALETTE) {
    error = name + ": a PNG palette must be a palette-indexed image; this one is " +
            colour_type_name(header.colour_type);
    return std::nullopt;
  }
  if (count < 1) {
    error = name + ": the PNG has no PLTE chunk";
    return std::nullopt;
  }
  Palette palette;
  palette.name = name;
  // A PLTE may hold fewer than 256 entries; the remaining colours keep what Palette gives them.
  for (int i = 0; i < count && i < 256; ++i) {
    palette.colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
  return palette;
}

}  // namespace

Palette grey_palette() {
  Palette palette;
  palette.name = "grey";
  // The counter is wider than a byte, as a uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (unsigned i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    palette.colours[i] = {level, level, level};
  }
  return palette;
}

std::optional<Palette> parse_palette(std::span<const std::uint8_t> bytes, const std::string& name,
                                     std::string& error) {
  // Formats with recognisable openings are tried before the bare size, so a text palette that
  // happens to be 768 bytes long is not taken for raw triples.
  if (looks_like_jasc(bytes)) return parse_jasc(bytes, name, error);
  if (looks_like_gimp(bytes)) return parse_gimp(bytes, name, error);
  if (starts_like_png(bytes)) {
    png::PngReading reading;
    reading->memory = bytes.data();
    reading->memory_size = bytes.size();
    return png_palette(reading, name, error);
  }
  if (bytes.size() == RAW_PALETTE_SIZE) return raw_palette(bytes, name);
  error = name +
          ": not a palette: expected a JASC-PAL file, a GIMP palette, an indexed PNG or 768 "
          "bytes of RGB triples; it holds " +
          std::to_string(bytes.size()) + " bytes";
  return std::nullopt;
}

std::optional<Palette> load_palette(const std::string& name, std::string& error) {
  // The word is taken before the file system is asked, so a file of that name has to be given as
  // "./grey".
  if (name == "grey") return grey_palette();
  vek::File file = vek::File::open_for_reading(name.c_str());
  if (!file.is_open()) {
    error = name + ": cannot open the palette: " + system_error_text(errno);
    return std::nullopt;
  }
  // An indexed PNG may be a large image: read its chunks as they come, up to the pixels.
  std::uint8_t start[sizeof PNG_SIGNATURE];
  const std::optional<std::size_t> got = file.read(start, sizeof start);
  // Only the bytes actually read are compared, so a file shorter than 8 bytes is not a PNG here.
  // The seek puts the signature back in front of the PNG reader.
  if (got && starts_like_png(std::span(start, *got)) && file.seek(0)) {
    png::PngReading reading;
    reading->fd = file.descriptor();
    return png_palette(reading, name, error);
  }
  const std::optional<std::uint64_t> size = file.size();
  // A failed first read is reported here, together with a failed size or rewind. The rewind lets
  // the read below start from the first byte again.
  if (!got || !size || !file.seek(0)) {
    error = name + ": cannot read the palette: " + system_error_text(errno);
    return std::nullopt;
  }
  // Checked before the vector is made, so the file's size cannot demand more than 1 MiB of memory.
  if (*size > LARGEST_TEXT_PALETTE) {
    error = name + ": not a palette: " + std::to_string(*size) + " bytes is too large for one";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  const std::optional<std::size_t> all = file.read(bytes.data(), bytes.size());
  if (!all) {
    error = name + ": cannot read the palette: " + system_error_text(errno);
    return std::nullopt;
  }
  // The file may have shrunk since its size was taken; cutting to what was read keeps filler zeros
  // out of the parser and the 768-byte test.
  bytes.resize(*all);
  return parse_palette(bytes, name, error);
}

}  // namespace image
