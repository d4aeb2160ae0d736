#include "image/png_text.h"

#include <cerrno>
#include <vector>

#include "image/png_read.h"
#include "image/system_error.h"
#include "vek/io/file.h"

namespace image {

namespace {

// The text kept under `keyword` so far.
std::optional<std::string> kept_text(png::PngReader& reading, const std::string& keyword) {
  // png_get_text reports no error and never jumps: it only hands back what was read.
  png_textp texts = nullptr;
  const int count = png_get_text(reading.png, reading.info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    if (keyword == texts[i].key) return std::string(texts[i].text);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> png_text(const std::string& path, const std::string& keyword,
                                    std::string& error) {
  vek::File file = vek::File::open_for_reading(path.c_str());
  if (!file.is_open()) {
    error = path + ": " + system_error_text(errno);
    return std::nullopt;
  }
  png::PngReading reading;
  reading->fd = file.descriptor();
  png::PngHeader header;
  if (!png::open_png(*reading, header, true)) {
    error = path + ": " + reading->message;
    return std::nullopt;
  }
  if (std::optional<std::string> before = kept_text(*reading, keyword)) return before;
  // An editor may move the chunk after the image data (ImageMagick does): the rows are read
  // past, one at a time, to the chunks after them.
  std::size_t row_bytes = 0;
  std::uint64_t rows = 0;
  if (!png::set_up_stored_rows(*reading, row_bytes, rows)) {
    error = path + ": " + reading->message;
    return std::nullopt;
  }
  std::vector<std::uint8_t> row(row_bytes);
  if (!png::skip_rows(*reading, row.data(), rows) || !png::finish_png(*reading, true)) {
    error = path + ": " + reading->message;
    return std::nullopt;
  }
  return kept_text(*reading, keyword);
}

}  // namespace image
