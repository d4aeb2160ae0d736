#include "image_seeds.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "image/writer.h"
#include "support/files.h"

namespace vek::fuzz {

namespace {

using vek::test::Bytes;

constexpr unsigned WIDTH = 8;  // the size the import target expects
constexpr unsigned HEIGHT = 6;

// A PNG in memory, filled by libpng's write callback. Plain data, since libpng may jump out
// of the frames that use it.
struct MemoryPng {
  png_byte data[16384];
  std::size_t size = 0;
  bool overflow = false;
};

extern "C" void append_to_memory(png_structp png, png_bytep bytes, std::size_t size) {
  auto& out = *static_cast<MemoryPng*>(png_get_io_ptr(png));
  if (size > sizeof out.data - out.size) {
    out.overflow = true;
    return;
  }
  std::memcpy(out.data + out.size, bytes, size);
  out.size += size;
}

extern "C" void flush_nothing(png_structp) {}

// One PNG of the forms our writer never makes: other colour types, depths, interlaced, tRNS.
// `rows` holds each row's samples one a byte (low depths are packed by libpng). Called with
// nothing of C++ in the frame, as libpng leaves by longjmp on an error.
bool write_png(MemoryPng& out, int colour_type, int bit_depth, bool interlaced, bool trns,
               png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_to_memory, flush_nothing);
  png_set_IHDR(png, info, WIDTH, HEIGHT, bit_depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    }
    png_set_PLTE(png, info, colours, 1 << bit_depth);
  }
  if (trns) {
    png_color_16 colour = {0, 1, 2, 3, 1};
    png_byte alpha[1] = {0};
    png_set_tRNS(png, info, alpha, 1, &colour);
  }
  png_write_info(png, info);
  if (bit_depth < 8) png_set_packing(png);
  if (bit_depth == 16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !out.overflow;
}

struct Form {
  int colour_type;
  int bit_depth;
  bool interlaced;
  bool trns;
};

Bytes png_of(const Form& form) {
  const int channels = form.colour_type == PNG_COLOR_TYPE_RGB          ? 3
                       : form.colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : form.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
  const int bytes_a_sample = form.bit_depth == 16 ? 2 : 1;
  const unsigned row_bytes = WIDTH * channels * bytes_a_sample;
  Bytes samples(row_bytes * HEIGHT);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<std::uint8_t>(form.bit_depth < 8 ? i % (1 << form.bit_depth) : (i * 37) % 256);
  }
  png_bytep rows[HEIGHT];
  for (unsigned y = 0; y < HEIGHT; ++y) rows[y] = samples.data() + y * row_bytes;
  auto memory = std::make_unique<MemoryPng>();
  if (!write_png(*memory, form.colour_type, form.bit_depth, form.interlaced, form.trns, rows)) {
    return {};
  }
  return Bytes(memory->data, memory->data + memory->size);
}

// An image written by our own writer.
Bytes written(image::ImageFormat format, bool opaque) {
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
    if (ok && writer->finish()) out = vek::test::read_file(path);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return out;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

}  // namespace

void make_image_seeds(
    const std::function<void(const std::string& target, const vek::test::Bytes& data)>& seed) {
  seed("image_import", written(image::ImageFormat::png, false));
  seed("image_import", written(image::ImageFormat::png, true));
  seed("image_import", written(image::ImageFormat::pgm, false));
  Bytes pgm = text("P5\n# a comment\n8 6\n255\n");
  pgm.resize(pgm.size() + WIDTH * HEIGHT, 7);
  seed("image_import", pgm);
  const Form forms[] = {
      {PNG_COLOR_TYPE_GRAY, 8, false, false},     {PNG_COLOR_TYPE_GRAY, 1, false, false},
      {PNG_COLOR_TYPE_GRAY, 8, true, true},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {PNG_COLOR_TYPE_RGB, 8, false, true},       {PNG_COLOR_TYPE_RGB, 8, true, false},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, {PNG_COLOR_TYPE_PALETTE, 2, false, true},
      {PNG_COLOR_TYPE_PALETTE, 4, true, false},   {PNG_COLOR_TYPE_PALETTE, 8, true, true},
      {PNG_COLOR_TYPE_GRAY, 16, false, false},
  };
  for (const Form& form : forms) {
    const Bytes png = png_of(form);
    seed("image_import", png);
    if (form.colour_type == PNG_COLOR_TYPE_PALETTE) seed("palette", png);
  }
  seed("palette", written(image::ImageFormat::png, false));
  seed("palette", text("JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n"));
  seed("palette", text("GIMP Palette\nName: Seed\nColumns: 4\n# comment\n 1  2  3\tOne\n4 5 6\n"));
  Bytes vga(768), full(768);
  for (std::size_t i = 0; i < 768; ++i) {
    vga[i] = static_cast<std::uint8_t>(i % 64);
    full[i] = static_cast<std::uint8_t>(i * 5);
  }
  seed("palette", vga);
  seed("palette", full);
}

}  // namespace vek::fuzz
