/*
 * Builds and reads the text stored in a sheet's PNG: the layout's JSON with the palette added as
 * one hex string. sheet_look joins that text to the options for writing the image, and
 * recorded_colours takes the palette out again, giving none unless the whole string is valid.
 */
#include "vek_cli/sheet/sheet_record.h"

#include <nlohmann/json.hpp>

namespace vek_cli {

namespace {

constexpr char COLOURS_KEY[] = "colours";
constexpr char HEX[] = "0123456789abcdef";

// Takes lower case only, which is what sheet_record writes; any other character gives -1.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

std::string sheet_record(const std::string& layout_json, const image::Palette& colours) {
  // This parse throws on malformed text, so the argument must be valid JSON. The ordered type
  // keeps the layout's keys in place and puts the colours last.
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(layout_json);
  std::string hex;
  hex.reserve(colours.colours.size() * 6);
  for (const image::Colour& colour : colours.colours) {
    for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
      // The high half of the byte comes first: 200 gives "c" for 12, then "8".
      hex += HEX[channel >> 4];
      hex += HEX[channel & 15];
    }
  }
  record[COLOURS_KEY] = hex;
  return record.dump();
}

image::WriteOptions sheet_look(const SheetGrid& grid, const std::string& pad,
                               const image::Palette& colours, bool opaque) {
  image::WriteOptions look{image::ImageFormat::png, colours, opaque};
  look.text_keyword = SHEET_LAYOUT_KEYWORD;
  look.text = sheet_record(grid.layout_json(pad), colours);
  return look;
}

std::optional<image::Palette> recorded_colours(const std::string& record, const std::string& name) {
  const nlohmann::json root = nlohmann::json::parse(record, nullptr, false);
  if (!root.is_object() || !root.contains(COLOURS_KEY) || !root[COLOURS_KEY].is_string()) {
    return std::nullopt;
  }
  const std::string& hex = root[COLOURS_KEY].get_ref<const std::string&>();
  image::Palette palette;
  // The exact length, 256 * 6 = 1536 digits, keeps every index in the loop below inside the
  // string.
  if (hex.size() != palette.colours.size() * 6) return std::nullopt;
  std::uint8_t channels[768];
  for (std::size_t i = 0; i < sizeof channels; ++i) {
    const int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    // Three bytes in a row make a colour: entry 2 takes channels 6, 7 and 8.
    palette.colours[i] = {channels[3 * i], channels[3 * i + 1], channels[3 * i + 2]};
  }
  palette.name = name;
  return palette;
}

}  // namespace vek_cli
