// Imports one image into a RAW file, for bench/image_memory.sh to read the peak memory of and
// bench/import_colours.sh to time: with the grey palette, or PALETTE, and --nearest on request.
//   import_peak IMAGE WIDTH HEIGHT RAW [PALETTE [nearest]]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/import.h"

int main(int argc, char* argv[]) {
  if (argc < 5 || argc > 7 || (argc == 7 && std::strcmp(argv[6], "nearest") != 0)) {
    std::fprintf(stderr, "usage: import_peak IMAGE WIDTH HEIGHT RAW [PALETTE [nearest]]\n");
    return 2;
  }
  const image::Size size{static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                         static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))};
  image::ImportOptions options;
  if (argc >= 6) {
    std::string error;
    std::optional<image::Palette> palette = image::load_palette(argv[5], error);
    if (!palette) {
      std::fprintf(stderr, "import_peak: %s\n", error.c_str());
      return 1;
    }
    options.palette = std::move(*palette);
  }
  options.nearest = argc == 7;
  vek::File raw = vek::File::open_for_writing(argv[4]);
  if (!raw.is_open() || !raw.truncate()) {
    std::fprintf(stderr, "import_peak: cannot write %s\n", argv[4]);
    return 1;
  }
  const image::ImportResult result = image::import_image(argv[1], options, size, raw);
  if (result.status != image::ImportStatus::done) {
    std::fprintf(stderr, "import_peak: %s\n", result.message.c_str());
    return 1;
  }
  const std::string summary = image::nearest_summary_line(argv[1], result.nearest);
  if (!summary.empty()) std::fprintf(stderr, "import_peak: %s\n", summary.c_str());
  return raw.close() ? 0 : 1;
}
