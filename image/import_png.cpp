#include "image/import_png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "image/decoded_rows.h"
#include "image/import_pixels.h"
#include "image/png_read.h"
#include "image/system_error.h"

namespace image {

namespace {

ImportResult refused(Size found, std::string message) {
  return {ImportStatus::refused, found, std::move(message), {}, {}};
}

ImportResult write_failed(const std::string& path, Size found) {
  return {ImportStatus::write_failed,
          found,
          path + ": cannot write the decoded image: " + system_error_text(errno),
          {},
          {}};
}

// The part of the image a pass of Adam7 covers; the whole image when not interlaced.
struct Pass {
  // Pixel i of row j of a pass is the image's pixel (first_x + i * x_step, first_y + j * y_step).
  std::uint32_t columns, rows, first_x, first_y, x_step, y_step;
};

Pass pass_of(const png::PngHeader& header, int pass) {
  if (header.interlace == PNG_INTERLACE_NONE) {
    return {header.width, header.height, 0, 0, 1, 1};
  }
  // Passes count from 0. In a 13 x 9 image pass 1 starts at column 4 of row 0 with steps of 8, so
  // it has columns 4 and 12 of rows 0 and 8.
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
  // Row 8 gives pass 0, row 12 pass 2, row 6 pass 4; odd rows belong wholly to pass 6.
  const int first = y % 8 == 0 ? 0 : y % 8 == 4 ? 2 : y % 4 == 2 ? 4 : 6;
  return pass == first;
}

// The first pixel refused, in the image's order, once the rest of the image was looked at for
// how many others are.
class Refusals {
 public:
  Refusals(PixelValues& values, const std::string& path, const Palette& palette)
      : values_(values), path_(path), palette_(palette) {}

  /// Whether a pixel was refused.
  bool any() const { return !message_.empty(); }
  /// Notes the pixel at (`x`, `y`) that convert() refused last.
  void note(std::uint32_t x, std::uint32_t y) {
    if (any() && (y > y_ || (y == y_ && x >= x_))) return;
    x_ = x;
    y_ = y;
    first_ = values_.refusal();
    message_ = values_.refusal_message(path_, x, y, palette_);
  }
  /// Looks at `count` pixels of row `y` after a refusal, the first at `first_x`, then every
  /// `step` columns.
  void count(const std::uint8_t* in, std::uint32_t count, std::uint32_t y, std::uint32_t first_x,
             std::uint32_t step) {
    if (const std::optional<std::uint32_t> bad = values_.count_refused(in, count)) {
      note(first_x + *bad * step, y);
    }
  }
  /// The refusal, once every pixel was looked at.
  ImportResult result(Size found) const {
    return refused(found, message_ + values_.missing_words(first_));
  }

 private:
  PixelValues& values_;
  const std::string& path_;
  const Palette& palette_;
  std::uint32_t x_ = 0;
  std::uint32_t y_ = 0;
  PixelRefusal first_;
  std::string message_;
};

// Reads every row of every pass, turns it into byte values and puts them in their place, the
// rows resolved as `resolving` says. After a pixel is refused the rest is only looked at.
ImportResult read_pixels(png::PngReading& reading, const png::PngHeader& header,
                         std::size_t row_bytes, PixelValues& values, const std::string& path,
                         const Palette& palette, ImageOutput to, Resolving resolving) {
  const Size found{header.width, header.height};
  DecodedRows out(to, header.width, header.height, resolving);
  const bool interlaced = header.interlace != PNG_INTERLACE_NONE;
  if (interlaced && !out.start_placing()) return write_failed(path, found);

  Refusals refusals(values, path, palette);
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
      if (refusals.any()) {
        refusals.count(row.data(), pass.columns, y, pass.first_x, pass.x_step);
        continue;
      }
      if (const std::optional<std::uint32_t> bad =
              values.convert(row.data(), pass.columns, bytes.data())) {
        refusals.note(pass.first_x + *bad * pass.x_step, y);
        refusals.count(row.data(), pass.columns, y, pass.first_x, pass.x_step);
        continue;
      }
      const bool written = interlaced ? out.place(y, pass.first_x, pass.x_step, bytes.data(),
                                                  pass.columns, first_pass_on_row(p, y))
                                      : out.append_row(bytes.data());
      if (!written) return write_failed(path, found);
    }
  }
  if (!png::finish_png(*reading)) return refused(found, path + ": " + reading->message);
  if (refusals.any()) return refusals.result(found);
  if (!out.finish()) return write_failed(path, found);
  return {ImportStatus::done, found, "", {}, {}};
}

// The second step of an indexed image whose numbering had to be seen whole first: its indices,
// in `scratch`, turned into byte values row by row.
ImportResult map_indices(vek::File& scratch, Size found, PixelValues& values,
                         const std::string& path, const Palette& palette, ImageOutput to,
                         Resolving resolving) {
  DecodedRows out(to, found.width, found.height, resolving);
  Refusals refusals(values, path, palette);
  std::vector<std::uint8_t> indices(found.width);
  std::vector<std::uint8_t> bytes(found.width);
  for (std::uint32_t y = 0; y < found.height; ++y) {
    const std::optional<std::size_t> got =
        scratch.read_at(indices.data(), indices.size(), std::uint64_t{y} * found.width);
    if (got != indices.size()) {
      return refused(found,
                     path + ": cannot read back the scratch file: " + system_error_text(errno));
    }
    if (refusals.any()) {
      refusals.count(indices.data(), found.width, y, 0, 1);
      continue;
    }
    if (const std::optional<std::uint32_t> bad =
            values.convert(indices.data(), found.width, bytes.data())) {
      refusals.note(*bad, y);
      refusals.count(indices.data(), found.width, y, 0, 1);
      continue;
    }
    if (!out.append_row(bytes.data())) return write_failed(path, found);
  }
  if (refusals.any()) return refusals.result(found);
  if (!out.finish()) return write_failed(path, found);
  return {ImportStatus::done, found, "", {}, {}};
}

// An indexed image: its own indices where its PLTE agrees with the target palette, else its
// colours mapped; when that depends on which indices the image uses, they are read into a
// scratch file first and looked at whole.
ImportResult import_indexed(png::PngReading& reading, const png::PngHeader& header,
                            std::size_t row_bytes, const std::string& path,
                            const ImportOptions& options, ColourMapper& mapper, ImageOutput out,
                            Resolving resolving) {
  const Size found{header.width, header.height};
  PngPalette own;
  if (!png::read_plte(*reading, own.rgb.data(), own.count) ||
      !png::read_palette_alpha(*reading, own.alpha.data())) {
    return refused(found, path + ": " + reading->message);
  }
  const IndexPlan plan(own, options.palette);
  resolving.keeps_blank = std::all_of(own.alpha.begin(), own.alpha.begin() + own.count,
                                      [](std::uint8_t alpha) { return alpha == 255; });
  if (!plan.depends_on_use()) {
    // Every index kept, or those kept have colours no other target index has: resolving the
    // colours mapped leaves them be.
    IndexedPixels values(plan.table(true), own, mapper);
    return read_pixels(reading, header, row_bytes, values, path, options.palette, out,
                       plan.keeps_all() ? Resolving{} : resolving);
  }
  vek::File scratch = vek::File::open_scratch();
  if (!scratch.is_open()) {
    return {ImportStatus::write_failed,
            found,
            path + ": cannot make a scratch file in /tmp: " + system_error_text(errno),
            {},
            {}};
  }
  UsedIndices used;
  ImportResult first =
      read_pixels(reading, header, row_bytes, used, path, options.palette, scratch, {});
  if (first.status != ImportStatus::done) return first;
  const bool keep_own = plan.keeps_own(used.used);
  IndexedPixels values(plan.table(keep_own), own, mapper);
  return map_indices(scratch, found, values, path, options.palette, out,
                     keep_own ? Resolving{} : resolving);
}

}  // namespace

ImportResult import_png(vek::File& input, std::span<const std::uint8_t> already_read,
                        const std::string& path, const ImportOptions& options, Size expected,
                        ImageOutput out) {
  png::PngReading reading;
  reading->fd = input.descriptor();
  std::memcpy(reading->input, already_read.data(), already_read.size());
  reading->input_end = already_read.size();

  png::PngHeader header;
  if (!png::open_png(*reading, header)) return refused({}, path + ": " + reading->message);
  const Size found{header.width, header.height};
  if (header.bit_depth == 16) {
    return refused(found, path +
                              ": has 16 bits per channel; save it with 8 bits per channel "
                              "(ImageMagick: -depth 8)");
  }
  if (found != expected) {
    return {ImportStatus::wrong_size,
            found,
            path + " is " + std::to_string(found.width) + " x " + std::to_string(found.height),
            {},
            {}};
  }
  std::size_t row_bytes = 0;
  int channels = 0;
  if (!png::set_up_8_bit_samples(*reading, row_bytes, channels)) {
    return refused(found, path + ": " + reading->message);
  }
  ColourMapper mapper(options.palette, options.nearest);
  RepeatedColours repeats(options.palette);
  ImportResult result;
  if (header.colour_type == PNG_COLOR_TYPE_PALETTE) {
    result = import_indexed(reading, header, row_bytes, path, options, mapper, out,
                            {&repeats, options.current, false});
  } else {
    ColourPixels values(channels, mapper);
    // Grey or RGB without alpha or tRNS: a picture that holds no transparency.
    const Resolving rows{&repeats, options.current, channels == 1 || channels == 3};
    result = read_pixels(reading, header, row_bytes, values, path, options.palette, out, rows);
  }
  result.nearest = mapper.summary();
  if (result.status == ImportStatus::done) result.repeated = repeats.resolved();
  return result;
}

}  // namespace image
