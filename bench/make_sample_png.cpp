// Makes a PNG of a RAW image in one of the forms the import reads, each of which imports back
// to the RAW bytes with the grey palette: grey levels, RGB and RGBA greys (alpha 0 where the
// byte is 0), or indices into a grey PLTE; plain or interlaced. Rows are read from the RAW
// file as libpng asks for them, so memory stays small whatever the image.
//   make_sample_png RAW WIDTH HEIGHT grey|rgb|rgba|indexed plain|interlaced OUT
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/sample_png.h"
#include "vek/io/file.h"

namespace {

struct Source {
  vek::File raw;
  std::uint32_t width;
  int channels;
  std::vector<std::uint8_t> row;
  bool failed = false;
};

void fill_from_raw(void* context, std::uint32_t y, std::uint8_t* samples) {
  auto& source = *static_cast<Source*>(context);
  const off_t at = static_cast<off_t>(std::uint64_t{y} * source.width);
  if (::pread(source.raw.descriptor(), source.row.data(), source.width, at) !=
      static_cast<ssize_t>(source.width)) {
    source.failed = true;
  }
  for (std::uint32_t x = 0; x < source.width; ++x) {
    const std::uint8_t v = source.row[x];
    std::uint8_t* pixel = samples + std::size_t{x} * source.channels;
    for (int c = 0; c < source.channels; ++c) pixel[c] = v;
    if (source.channels == 4) pixel[3] = v == 0 ? 0 : 255;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: make_sample_png RAW WIDTH HEIGHT grey|rgb|rgba|indexed "
                 "plain|interlaced OUT\n");
    return 2;
  }
  const std::string kind = argv[4];
  image::SamplePngForm form;
  form.colour_type = kind == "rgb"       ? PNG_COLOR_TYPE_RGB
                     : kind == "rgba"    ? PNG_COLOR_TYPE_RGB_ALPHA
                     : kind == "indexed" ? PNG_COLOR_TYPE_PALETTE
                                         : PNG_COLOR_TYPE_GRAY;
  form.interlaced = std::string(argv[5]) == "interlaced";
  Source source{vek::File::open_for_reading(argv[1]),
                static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                kind == "rgb"    ? 3
                : kind == "rgba" ? 4
                                 : 1,
                {}};
  source.row.resize(source.width);
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  std::string error;
  if (!source.raw.is_open()) {
    std::fprintf(stderr, "make_sample_png: cannot open %s\n", argv[1]);
    return 1;
  }
  if (!image::write_sample_png(argv[6], form, source.width, height, fill_from_raw, &source,
                               error) ||
      source.failed) {
    std::fprintf(stderr, "make_sample_png: %s\n", source.failed ? "RAW too short" : error.c_str());
    return 1;
  }
  return 0;
}
