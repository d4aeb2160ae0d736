// Imports one image into a RAW file, for bench/image_memory.sh to read the peak memory of.
//   import_peak IMAGE WIDTH HEIGHT RAW
#include <cstdio>
#include <cstdlib>

#include "image/import.h"

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: import_peak IMAGE WIDTH HEIGHT RAW\n");
    return 2;
  }
  const image::Size size{static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                         static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))};
  vek::File raw = vek::File::open_for_writing(argv[4]);
  if (!raw.is_open() || !raw.truncate()) {
    std::fprintf(stderr, "import_peak: cannot write %s\n", argv[4]);
    return 1;
  }
  const image::ImportResult result =
      image::import_image(argv[1], image::ImportOptions{}, size, raw);
  if (result.status != image::ImportStatus::done) {
    std::fprintf(stderr, "import_peak: %s\n", result.message.c_str());
    return 1;
  }
  return raw.close() ? 0 : 1;
}
