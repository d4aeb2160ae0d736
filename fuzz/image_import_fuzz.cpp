// Importing arbitrary bytes as an image, with an arbitrary target palette (or one that repeats
// colours, index 0's too), with or without --nearest and the entry's pixels now, as a PNG, as a
// PGM and as whatever their signature says, at a small expected size: never a crash, a leak,
// or an image of another size, and the repeated colours told are the palette's.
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

// The entry's pixels now: a pattern the first byte of the input chose.
class PatternRows : public image::CurrentRows {
 public:
  explicit PatternRows(std::uint8_t step) : step_(step) {}
  bool next_row(std::uint8_t* row) override {
    if (rows_ == EXPECTED.height) return false;
    for (std::uint32_t x = 0; x < EXPECTED.width; ++x) {
      row[x] = static_cast<std::uint8_t>((rows_ * EXPECTED.width + x) * step_);
    }
    ++rows_;
    return true;
  }

 private:
  std::uint8_t step_;
  std::uint32_t rows_ = 0;
};

void import_as(const std::string& path, image::ImportOptions options,
               std::optional<image::ImageFormat> format, std::optional<std::uint8_t> entry) {
  options.format = format;
  std::optional<PatternRows> current;
  if (entry) options.current = &current.emplace(*entry);
  vek::File raw = vek::test::memory_file();
  const image::ImportResult result = image::import_image(path, options, EXPECTED, raw);
  const std::uint64_t written = raw.size().value_or(0);
  switch (result.status) {
    case image::ImportStatus::done:
      check(written == IMAGE_BYTES, "a done import is exactly the image");
      check(result.found == EXPECTED, "a done import is of the size expected");
      check(options.nearest || result.nearest.pixels == 0, "no nearest colour unless asked");
      check(result.nearest.colours <= result.nearest.pixels, "no more colours than pixels");
      {
        std::uint64_t resolved = 0;
        for (const image::RepeatResolved& colour : result.repeated) {
          resolved += colour.pixels;
          check(colour.indices.size() >= 2 && colour.stored != 0 &&
                    colour.stored == colour.indices[colour.indices[0] == 0 ? 1 : 0],
                "a repeated colour goes to its lowest index other than 0");
          for (const std::uint8_t i : colour.indices) {
            check(options.palette.colours[i] == colour.colour, "the indices have the colour");
          }
        }
        check(resolved <= IMAGE_BYTES, "no more pixels resolved than the image has");
      }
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
  std::optional<std::uint8_t> entry;
  if (size > 0) {
    options.nearest = (data[0] & 1) != 0;
    if ((data[0] & 4) != 0) entry = static_cast<std::uint8_t>(data[0] >> 3 | 1);
    if ((data[0] & 2) != 0 && size >= 1 + PALETTE_BYTES) {
      for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* rgb = data + 1 + 3 * i;
        options.palette.colours[i] = {rgb[0], rgb[1], rgb[2]};
      }
      options.palette.name = "fuzzed";
      data += PALETTE_BYTES;
      size -= PALETTE_BYTES;
    } else if ((data[0] & 8) != 0) {
      // Grey but for the repeats of game palettes: 0's colour at 16, 50's at 200 and 201.
      options.palette.colours[16] = options.palette.colours[0];
      options.palette.colours[200] = options.palette.colours[201] = options.palette.colours[50];
    }
    ++data;
    --size;
  }
  vek::fuzz::write_file(path, data, size);
  import_as(path, options, image::ImageFormat::png, entry);
  import_as(path, options, image::ImageFormat::pgm, entry);
  import_as(path, options, image::ImageFormat::raw, entry);
  import_as(path, options, std::nullopt, entry);
  return 0;
}
