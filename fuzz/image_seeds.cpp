/*
 * Builds seed inputs for the image import and palette fuzz targets and hands each one to the
 * caller's callback. Images from the writers go through a file in a fresh temporary directory, are
 * read back as bytes and, for import, get a choice byte and sometimes a palette in front. A helper
 * that fails returns no bytes rather than an error, so its seed is still handed over, with only
 * that prefix or empty.
 */
#include "image_seeds.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "image/sample_png.h"
#include "image/writer.h"
#include "support/files.h"

namespace vek::fuzz {

namespace {

using vek::test::Bytes;

constexpr unsigned WIDTH = 8;  // the size the import target expects
constexpr unsigned HEIGHT = 6;

// Samples that differ from their neighbours, within what the bit depth holds.
void fill_samples(void* context, std::uint32_t y, std::uint8_t* samples) {
  const auto& form = *static_cast<const image::SamplePngForm*>(context);
  const std::size_t count = image::sample_row_bytes(form, WIDTH);
  for (std::size_t i = 0; i < count; ++i) {
    // n counts on across rows, so rows differ too. Since 37 is odd, values repeat only after 256
    // steps: n = 6 gives 222 and n = 7 gives 259 % 256 = 3. At depth 2 the values cycle through 0
    // to 3.
    const std::size_t n = y * count + i;
    samples[i] = static_cast<std::uint8_t>(
        form.bit_depth < 8 ? n % (std::size_t{1} << form.bit_depth) : n * 37 % 256);
  }
}

// A PNG of one of the forms our writer never makes.
Bytes png_of(image::SamplePngForm form, const std::string& dir) {
  const std::string path = dir + "/sample.png";
  std::string error;
  // The context is this function's own copy of the form, which outlives the call. Each form
  // overwrites the same path, and the caller removes the directory.
  if (!image::write_sample_png(path, form, WIDTH, HEIGHT, fill_samples, &form, error)) return {};
  return vek::test::read_file(path);
}

// An image written by our own writer.
Bytes written(image::ImageFormat format, bool opaque) {
  // mkdtemp replaces the X's in place, so this must be a writable array, and afterwards it holds
  // the real directory name.
  char dir[] = "/tmp/vek-seeds-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return {};
  const std::string path = std::string(dir) + "/image";
  std::string error;
  Bytes out;
  if (auto writer =
          image::start_image(path, WIDTH, HEIGHT, {format, image::grey_palette(), opaque}, error)) {
    const Bytes image = vek::test::sample_image(WIDTH, HEIGHT, 3);
    bool ok = true;
    for (unsigned y = 0; y < HEIGHT; ++y) ok = ok && writer->write_row(&image[y * WIDTH]);
    // The file is read only after finish() succeeds; one failed row stops the later writes and
    // leaves the result empty.
    if (ok && writer->finish()) out = vek::test::read_file(path);
  }
  std::error_code ignored;
  // The error_code overload does not throw on a failed removal, so the bytes already read are
  // still returned.
  std::filesystem::remove_all(dir, ignored);
  return out;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// An input of the import target: the byte of choices (bit 0 --nearest, bit 1 a palette
// follows), the palette when chosen (a grey ramp, reversed), then the image.
Bytes import_input(std::uint8_t choices, const Bytes& image) {
  Bytes out = {choices};
  if ((choices & 2) != 0) {
    for (unsigned i = 0; i < 256; ++i) {
      // Entry 0 is 255, 255, 127 and entry 255 is 0, 0, 0. The 768 palette bytes put the start of
      // the image at offset 769 instead of 1.
      const auto level = static_cast<std::uint8_t>(255 - i);
      out.insert(out.end(), {level, level, static_cast<std::uint8_t>(level / 2)});
    }
  }
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

void make_image_seeds(
    const std::function<void(const std::string& target, const vek::test::Bytes& data)>& seed) {
  seed("image_import", import_input(0, written(image::ImageFormat::png, false)));
  seed("image_import", import_input(3, written(image::ImageFormat::png, true)));
  seed("image_import", import_input(0, written(image::ImageFormat::pgm, false)));
  // The size in this header must match WIDTH and HEIGHT, which set the 48 pixel bytes appended
  // below.
  Bytes pgm = text("P5\n# a comment\n8 6\n255\n");
  pgm.resize(pgm.size() + WIDTH * HEIGHT, 7);
  seed("image_import", import_input(0, pgm));
  char dir[] = "/tmp/vek-seeds-XXXXXX";
  // Without a directory the import seeds above have already been handed over, but all the later
  // ones are skipped, even those that need no file.
  if (::mkdtemp(dir) == nullptr) return;
  // Each row starts with the colour type and bit depth. PNG allows only certain pairs, such as
  // palettes up to 8 bits and RGB at 8 or 16.
  const image::SamplePngForm forms[] = {
      {PNG_COLOR_TYPE_GRAY, 8, false, false},     {PNG_COLOR_TYPE_GRAY, 1, false, false},
      {PNG_COLOR_TYPE_GRAY, 8, true, true},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {PNG_COLOR_TYPE_RGB, 8, false, true},       {PNG_COLOR_TYPE_RGB, 8, true, false},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, {PNG_COLOR_TYPE_PALETTE, 2, false, true},
      {PNG_COLOR_TYPE_PALETTE, 4, true, false},   {PNG_COLOR_TYPE_PALETTE, 8, true, true},
      {PNG_COLOR_TYPE_GRAY, 16, false, false},
  };
  for (const image::SamplePngForm& form : forms) {
    const Bytes png = png_of(form, dir);
    seed("image_import", import_input(0, png));
    seed("image_import", import_input(3, png));
    seed("image_import", import_input(2, png));
    // The palette target parses its whole input, so no choice byte goes in front.
    if (form.colour_type == PNG_COLOR_TYPE_PALETTE) seed("palette", png);
  }
  seed("palette", written(image::ImageFormat::png, false));
  seed("palette", text("JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n"));
  seed("palette", text("GIMP Palette\nName: Seed\nColumns: 4\n# comment\n 1  2  3\tOne\n4 5 6\n"));
  Bytes vga(768), full(768);
  for (std::size_t i = 0; i < 768; ++i) {
    // Both buffers are 256 raw RGB triples. This one stays within 0 to 63, while the other wraps
    // through the full byte range: i = 52 gives 260, stored as 4.
    vga[i] = static_cast<std::uint8_t>(i % 64);
    full[i] = static_cast<std::uint8_t>(i * 5);
  }
  seed("palette", vga);
  seed("palette", full);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace vek::fuzz
