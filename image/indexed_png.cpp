#include "image/indexed_png.h"

#include <cstdio>
#include <vector>

#include "image/deflate.h"

namespace image {

namespace {

// The largest image data kept whole in memory and compressed at once: a sprite's 64 KiB, and
// pictures up to about 1024 x 1024. A larger one goes to libpng's zlib row by row, so that a
// thread's memory stays bounded whatever the picture's size.
constexpr std::size_t WHOLE_DATA_LIMIT = 1024 * 1024 + 1024;

}  // namespace

IndexedPng::IndexedPng(png::PngSink sink, std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      whole_((std::size_t{width} + 1) * height <= WHOLE_DATA_LIMIT) {
  writer_.sink = sink;
}

bool IndexedPng::start(const WriteOptions& options) {
  std::uint8_t rgb[256 * 3];
  for (std::size_t i = 0; i < 256; ++i) {
    const Colour& colour = options.palette.colours[i];
    rgb[3 * i] = colour.red;
    rgb[3 * i + 1] = colour.green;
    rgb[3 * i + 2] = colour.blue;
  }
  const bool has_text = !options.text_keyword.empty();
  if (!png::start_png(writer_, width_, height_, rgb, !options.opaque,
                      has_text ? options.text_keyword.c_str() : nullptr,
                      has_text ? options.text.c_str() : nullptr)) {
    return false;
  }
  if (whole_) scanlines_.bytes().reserve((std::size_t{width_} + 1) * height_);
  return true;
}

bool IndexedPng::put_row(const std::uint8_t* row) {
  if (!whole_) return png::write_png_row(writer_, row);
  // Filter type 0 (none) on every row, as libpng chooses for indexed pictures: the differences
  // the other filters take mean nothing between palette indices.
  std::vector<std::uint8_t>& lines = scanlines_.bytes();
  lines.push_back(0);
  lines.insert(lines.end(), row, row + width_);
  return true;
}

bool IndexedPng::end() {
  if (!whole_) return png::end_png(writer_);
  SpareBuffer stream;
  const std::vector<std::uint8_t>& lines = scanlines_.bytes();
  if (!deflate_whole(lines.data(), lines.size(), stream.bytes())) {
    std::snprintf(writer_.message, sizeof writer_.message, "out of memory");
    return false;
  }
  return png::write_png_data(writer_, stream.bytes().data(), stream.bytes().size());
}

}  // namespace image
