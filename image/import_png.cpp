#include "image/import_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/colour_index.h"
#include "image/png_read.h"
#include "image/system_error.h"

namespace image {

namespace {

ImportResult refused(Size found, std::string message) {
  return {ImportStatus::refused, found, std::move(message)};
}

std::string not_in_palette(const std::string& path, std::uint32_t x, std::uint32_t y,
                           Colour colour) {
  char text[96];
  std::snprintf(text, sizeof text, ": pixel (%u, %u) is #%02x%02x%02x, which is not in the palette",
                x, y, colour.red, colour.green, colour.blue);
  return path + text;
}

// Turns the pixels of one decoded row, as libpng gives them at 8 bits a sample, into byte
// values: indices and grey levels as they are, colours by the palette, alpha 0 as blank.
class PixelValues {
 public:
  PixelValues(int channels, bool by_colour, const Palette& palette)
      : channels_(channels), by_colour_(by_colour), index_(palette) {}

  // Converts `count` pixels; on a colour not in the palette, gives false with its number.
  bool convert(const std::uint8_t* in, std::uint32_t count, std::uint8_t* out,
               std::uint32_t& failed_at, Colour& failed_colour) {
    const bool alpha = channels_ == 2 || channels_ == 4;
    for (std::uint32_t i = 0; i < count; ++i, in += channels_) {
      if (alpha && in[channels_ - 1] == 0) {
        out[i] = 0;
      } else if (!by_colour_) {
        out[i] = in[0];
      } else {
        const Colour colour{in[0], in[1], in[2]};
        const std::optional<std::uint8_t> found = index_.find(colour);
        if (!found) {
          failed_at = i;
          failed_colour = colour;
          return false;
        }
        out[i] = *found;
      }
    }
    return true;
  }

 private:
  int channels_;
  bool by_colour_;
  ColourIndex index_;
};

// The part of the image a pass of Adam7 covers; the whole image when not interlaced.
struct Pass {
  std::uint32_t columns, rows, first_x, first_y, x_step, y_step;
};

Pass pass_of(const png::PngHeader& header, int pass) {
  if (header.interlace == PNG_INTERLACE_NONE) {
    return {header.width, header.height, 0, 0, 1, 1};
  }
  return {PNG_PASS_COLS(header.width, pass),
          PNG_PASS_ROWS(header.height, pass),
          static_cast<std::uint32_t>(PNG_PASS_START_COL(pass)),
          static_cast<std::uint32_t>(PNG_PASS_START_ROW(pass)),
          1u << PNG_PASS_COL_SHIFT(pass),
          1u << PNG_PASS_ROW_SHIFT(pass)};
}

// The first pass of Adam7 that has pixels on row `y` (passes 0, 2, 4 and 6 start at column 0,
// so they have pixels whenever the image has).
bool first_pass_on_row(int pass, std::uint32_t y) {
  const int first = y % 8 == 0 ? 0 : y % 8 == 4 ? 2 : y % 4 == 2 ? 4 : 6;
  return pass == first;
}

// Reads every row of every pass, turns it into byte values and puts them in their place.
ImportResult read_pixels(png::PngReading& reading, const png::PngHeader& header,
                         std::size_t row_bytes, PixelValues& values, const std::string& path,
                         vek::File& raw) {
  const Size found{header.width, header.height};
  const auto write_failed = [&] {
    return ImportResult{ImportStatus::write_failed, found,
                        path + ": cannot write the decoded image: " + system_error_text(errno)};
  };
  DecodedRows out(raw, header.width, header.height);
  const bool interlaced = header.interlace != PNG_INTERLACE_NONE;
  if (interlaced && !out.start_placing()) return write_failed();

  std::vector<std::uint8_t> row(row_bytes);
  std::vector<std::uint8_t> bytes(header.width);
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const Pass pass = pass_of(header, p);
    if (pass.columns == 0 || pass.rows == 0) continue;  // libpng skips empty passes too
    for (std::uint32_t j = 0; j < pass.rows; ++j) {
      if (!png::read_png_row(*reading, row.data())) {
        return refused(found, path + ": " + reading->message);
      }
      const std::uint32_t y = pass.first_y + j * pass.y_step;
      std::uint32_t bad = 0;
      Colour colour;
      if (!values.convert(row.data(), pass.columns, bytes.data(), bad, colour)) {
        return refused(found, not_in_palette(path, pass.first_x + bad * pass.x_step, y, colour));
      }
      const bool written = interlaced ? out.place(y, pass.first_x, pass.x_step, bytes.data(),
                                                  pass.columns, first_pass_on_row(p, y))
                                      : out.append_row(bytes.data());
      if (!written) return write_failed();
    }
  }
  if (!png::finish_png(*reading)) return refused(found, path + ": " + reading->message);
  if (!out.finish()) return write_failed();
  return {ImportStatus::done, found, ""};
}

}  // namespace

ImportResult import_png(vek::File& input, std::span<const std::uint8_t> already_read,
                        const std::string& path, const Palette& palette, Size expected,
                        vek::File& raw) {
  png::PngReading reading;
  reading->fd = input.descriptor();
  std::memcpy(reading->input, already_read.data(), already_read.size());
  reading->input_end = already_read.size();

  png::PngHeader header;
  if (!png::open_png(*reading, header)) return refused({}, path + ": " + reading->message);
  const Size found{header.width, header.height};
  if (header.bit_depth == 16) {
    return refused(found,
                   path + ": has 16-bit samples; only 8 bits a sample (or fewer) can be read");
  }
  if (found != expected) {
    return {ImportStatus::wrong_size, found,
            path + " is " + std::to_string(found.width) + " x " + std::to_string(found.height)};
  }
  std::size_t row_bytes = 0;
  int channels = 0;
  if (!png::set_up_8_bit_samples(*reading, row_bytes, channels)) {
    return refused(found, path + ": " + reading->message);
  }
  // Indices and grey levels are the bytes; only colours go through the palette.
  const bool by_colour = (header.colour_type & PNG_COLOR_MASK_COLOR) != 0 &&
                         header.colour_type != PNG_COLOR_TYPE_PALETTE;
  PixelValues values(channels, by_colour, palette);
  return read_pixels(reading, header, row_bytes, values, path, raw);
}

}  // namespace image
