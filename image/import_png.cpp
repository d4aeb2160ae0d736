/*
 * Turns a PNG into one byte a pixel: the header is checked first, then rows are decoded, converted
 * by a PixelValues object and handed to DecodedRows. Images with grey or colour samples go through
 * read_pixels() once. An indexed image does too, unless keeping or mapping its indices depends on
 * which ones it uses; then read_pixels() fills a scratch file with the indices and map_indices()
 * converts them in a second step. One ColourMapper serves the whole import, and its summary is
 * added to the result at the end.
 */
#include "image/import_png.h"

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
  return {ImportStatus::refused, found, std::move(message), {}};
}

ImportResult write_failed(const std::string& path, Size found) {
  return {ImportStatus::write_failed,
          found,
          path + ": cannot write the decoded image: " + system_error_text(errno),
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

// Reads every row of every pass, turns it into byte values and puts them in their place.
ImportResult read_pixels(png::PngReading& reading, const png::PngHeader& header,
                         std::size_t row_bytes, PixelValues& values, const std::string& path,
                         const Palette& palette, ImageOutput to) {
  const Size found{header.width, header.height};
  DecodedRows out(to, header.width, header.height);
  const bool interlaced = header.interlace != PNG_INTERLACE_NONE;
  if (interlaced && !out.start_placing()) return write_failed(path, found);

  std::vector<std::uint8_t> row(row_bytes);
  std::vector<std::uint8_t> bytes(header.width);
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const Pass pass = pass_of(header, p);
    // Reading a row for an empty pass would take one from the next pass and misplace it. In an
    // image under 5 columns wide pass 1 is empty.
    if (pass.columns == 0 || pass.rows == 0) continue;  // libpng skips empty passes too
    for (std::uint32_t j = 0; j < pass.rows; ++j) {
      if (!png::read_png_row(*reading, row.data())) {
        return refused(found, path + ": " + reading->message);
      }
      const std::uint32_t y = pass.first_y + j * pass.y_step;
      if (const std::optional<std::uint32_t> bad =
              values.convert(row.data(), pass.columns, bytes.data())) {
        // The number in bad counts within the pass's row: pixel 1 of pass 1 is column 4 + 1 * 8 =
        // 12.
        return refused(found,
                       values.refusal_message(path, pass.first_x + *bad * pass.x_step, y, palette));
      }
      // The last argument tells place() whether this is the first pass to put pixels in the row.
      const bool written = interlaced ? out.place(y, pass.first_x, pass.x_step, bytes.data(),
                                                  pass.columns, first_pass_on_row(p, y))
                                      : out.append_row(bytes.data());
      if (!written) return write_failed(path, found);
    }
  }
  // Rows are already in the output here, so what the PNG holds after its pixels can still refuse
  // an image that has been written.
  if (!png::finish_png(*reading)) return refused(found, path + ": " + reading->message);
  if (!out.finish()) return write_failed(path, found);
  return {ImportStatus::done, found, "", {}};
}

// The second step of an indexed image whose numbering had to be seen whole first: its indices,
// in `scratch`, turned into byte values row by row.
ImportResult map_indices(vek::File& scratch, Size found, PixelValues& values,
                         const std::string& path, const Palette& palette, ImageOutput to) {
  DecodedRows out(to, found.width, found.height);
  std::vector<std::uint8_t> indices(found.width);
  std::vector<std::uint8_t> bytes(found.width);
  for (std::uint32_t y = 0; y < found.height; ++y) {
    // read_pixels() has put interlaced rows in their places, so row y starts at y * width whatever
    // the PNG's order was.
    const std::optional<std::size_t> got =
        scratch.read_at(indices.data(), indices.size(), std::uint64_t{y} * found.width);
    if (got != indices.size()) {
      return refused(found,
                     path + ": cannot read back the scratch file: " + system_error_text(errno));
    }
    if (const std::optional<std::uint32_t> bad =
            values.convert(indices.data(), found.width, bytes.data())) {
      return refused(found, values.refusal_message(path, *bad, y, palette));
    }
    if (!out.append_row(bytes.data())) return write_failed(path, found);
  }
  if (!out.finish()) return write_failed(path, found);
  return {ImportStatus::done, found, "", {}};
}

// An indexed image: its own indices where its PLTE agrees with the target palette, else its
// colours mapped; when that depends on which indices the image uses, they are read into a
// scratch file first and looked at whole.
ImportResult import_indexed(png::PngReading& reading, const png::PngHeader& header,
                            std::size_t row_bytes, const std::string& path,
                            const ImportOptions& options, ColourMapper& mapper, ImageOutput out) {
  const Size found{header.width, header.height};
  PngPalette own;
  if (!png::read_plte(*reading, own.rgb.data(), own.count) ||
      !png::read_palette_alpha(*reading, own.alpha.data())) {
    return refused(found, path + ": " + reading->message);
  }
  const IndexPlan plan(own, options.palette);
  // If no index is unkept, keeping the numbering works for whatever the image uses; if none is
  // remapped, keeping an index and mapping its colour give the same value. Either way table(true)
  // is right without seeing the pixels.
  if (!plan.depends_on_use()) {
    IndexedPixels values(plan.table(true), own, mapper);
    return read_pixels(reading, header, row_bytes, values, path, options.palette, out);
  }
  vek::File scratch = vek::File::open_scratch();
  if (!scratch.is_open()) {
    return {ImportStatus::write_failed,
            found,
            path + ": cannot make a scratch file in /tmp: " + system_error_text(errno),
            {}};
  }
  UsedIndices used;
  // The final output is left alone during this step, so a PNG refused here has written nothing to
  // it.
  ImportResult first =
      read_pixels(reading, header, row_bytes, used, path, options.palette, scratch);
  if (first.status != ImportStatus::done) return first;
  // One used index that cannot be kept turns the whole image to mapping by colour, so the two
  // numberings are not mixed.
  IndexedPixels values(plan.table(plan.keeps_own(used.used)), own, mapper);
  return map_indices(scratch, found, values, path, options.palette, out);
}

}  // namespace

ImportResult import_png(vek::File& input, std::span<const std::uint8_t> already_read,
                        const std::string& path, const ImportOptions& options, Size expected,
                        ImageOutput out) {
  png::PngReading reading;
  reading->fd = input.descriptor();
  // The bytes already taken go ahead of what the descriptor still gives; they must fit in this
  // buffer.
  std::memcpy(reading->input, already_read.data(), already_read.size());
  reading->input_end = already_read.size();

  png::PngHeader header;
  if (!png::open_png(*reading, header)) return refused({}, path + ": " + reading->message);
  const Size found{header.width, header.height};
  // Looked at before the size, so a 16-bit image of another size is refused for its samples.
  if (header.bit_depth == 16) {
    return refused(found,
                   path + ": has 16-bit samples; only 8 bits a sample (or fewer) can be read");
  }
  if (found != expected) {
    return {ImportStatus::wrong_size,
            found,
            path + " is " + std::to_string(found.width) + " x " + std::to_string(found.height),
            {}};
  }
  std::size_t row_bytes = 0;
  int channels = 0;
  if (!png::set_up_8_bit_samples(*reading, row_bytes, channels)) {
    return refused(found, path + ": " + reading->message);
  }
  ColourMapper mapper(options.palette, options.nearest);
  ImportResult result;
  if (header.colour_type == PNG_COLOR_TYPE_PALETTE) {
    result = import_indexed(reading, header, row_bytes, path, options, mapper, out);
  } else {
    ColourPixels values(channels, mapper);
    result = read_pixels(reading, header, row_bytes, values, path, options.palette, out);
  }
  // Set for refused images too, once the mapper has been made.
  result.nearest = mapper.summary();
  return result;
}

}  // namespace image
