// Importing arbitrary bytes as an image, with an arbitrary target palette and with or without
// --nearest, as a PNG, as a PGM and as whatever their signature says, at a small expected
// size: never a crash, a leak, or an image of another size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "image/import.h"
#include "support/files.h"

using vek::fuzz::check;

namespace {

constexpr image::Size EXPECTED{8, 6};
constexpr std::uint64_t IMAGE_BYTES = 8 * 6;
// The input: one byte of choices, then the palette's 768 bytes of RGB, then the image.
constexpr std::size_t PALETTE_BYTES = 768;

void import_as(const std::string& path, image::ImportOptions options,
               std::optional<image::ImageFormat> format) {
  options.format = format;
  vek::File raw = vek::test::memory_file();
  const image::ImportResult result = image::import_image(path, options, EXPECTED, raw);
  const std::uint64_t written = raw.size().value_or(0);
  switch (result.status) {
    case image::ImportStatus::done:
      check(written == IMAGE_BYTES, "a done import is exactly the image");
      check(result.found == EXPECTED, "a done import is of the size expected");
      check(options.nearest || result.nearest.pixels == 0, "no nearest colour unless asked");
      check(result.nearest.colours <= result.nearest.pixels, "no more colours than pixels");
      break;
    case image::ImportStatus::wrong_size:
      check(written == 0, "nothing written for an image of another size");
      check(result.found != EXPECTED, "wrong_size says the size found");
      break;
    case image::ImportStatus::refused:
      check(written <= IMAGE_BYTES, "never more than the image");
      check(result.message.starts_with(path), "a refusal names the file");
      break;
    case image::ImportStatus::write_failed:
      check(false, "a memory file never fails");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = vek::fuzz::scratch_dir() + "/image";
  image::ImportOptions options;
  if (size > 0) {
    options.nearest = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0 && size >= 1 + PALETTE_BYTES) {
      for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* rgb = data + 1 + 3 * i;
        options.palette.colours[i] = {rgb[0], rgb[1], rgb[2]};
      }
      options.palette.name = "fuzzed";
      data += PALETTE_BYTES;
      size -= PALETTE_BYTES;
    }
    ++data;
    --size;
  }
  vek::fuzz::write_file(path, data, size);
  import_as(path, options, image::ImageFormat::png);
  import_as(path, options, image::ImageFormat::pgm);
  import_as(path, options, image::ImageFormat::raw);
  import_as(path, options, std::nullopt);
  return 0;
}
