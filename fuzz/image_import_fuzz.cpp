// Importing arbitrary bytes as a PNG, as a PGM and as whatever their signature says, at a
// small expected size: never a crash, a leak, or an image of another size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "image/import.h"
#include "support/files.h"

using vek::fuzz::check;

namespace {

constexpr image::Size EXPECTED{8, 6};
constexpr std::uint64_t IMAGE_BYTES = 8 * 6;

void import_as(const std::string& path, std::optional<image::ImageFormat> format) {
  vek::File raw = vek::test::memory_file();
  const image::ImportResult result =
      image::import_image(path, format, image::grey_palette(), EXPECTED, raw);
  const std::uint64_t written = raw.size().value_or(0);
  switch (result.status) {
    case image::ImportStatus::done:
      check(written == IMAGE_BYTES, "a done import is exactly the image");
      check(result.found == EXPECTED, "a done import is of the size expected");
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
  vek::fuzz::write_file(path, data, size);
  import_as(path, image::ImageFormat::png);
  import_as(path, image::ImageFormat::pgm);
  import_as(path, std::nullopt);
  return 0;
}
