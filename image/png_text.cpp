#include "image/png_text.h"

#include <cerrno>

#include "image/png_read.h"
#include "image/system_error.h"
#include "vek/io/file.h"

namespace image {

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
  // png_get_text reports no error and never jumps: it only hands back what open_png read.
  png_textp texts = nullptr;
  const int count = png_get_text(reading->png, reading->info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    if (keyword == texts[i].key) return std::string(texts[i].text);
  }
  return std::nullopt;
}

}  // namespace image
