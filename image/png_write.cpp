#include "image/png_write.h"

#include <cstdio>

namespace image::png {

namespace {

extern "C" void on_write_error(png_structp png, png_const_charp text) {
  auto& writer = *static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer.message, sizeof writer.message, "%s", text);
  png_longjmp(png, 1);
}

extern "C" void on_write_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, std::size_t size) {
  // A failed write is only noted: the callers check after each call, so no jump is needed.
  auto& sink = *static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink.failed && !sink.write(sink.context, data, size)) sink.failed = true;
}

extern "C" void on_png_flush(png_structp) {}

}  // namespace

bool start_png(PngWriter& writer, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* rgb, bool transparent_zero, const char* keyword,
               const char* text) {
  writer.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_write_error, on_write_warning);
  if (writer.png == nullptr) {
    std::snprintf(writer.message, sizeof writer.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(writer.png))) return false;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) png_error(writer.png, "out of memory");
  png_set_write_fn(writer.png, &writer.sink, on_png_write, on_png_flush);
  png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  png_set_PLTE(writer.png, writer.info, colours, 256);
  if (transparent_zero) {
    png_byte alpha[1] = {0};
    png_set_tRNS(writer.png, writer.info, alpha, 1, nullptr);
  }
  if (keyword != nullptr) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(keyword);  // libpng's type; it only reads them
    chunk.text = const_cast<char*>(text);
    png_set_text(writer.png, writer.info, &chunk, 1);
  }
  // For the rows written one by one (pictures too large to compress whole, image/indexed_png.h),
  // zlib's fastest level: on 320 x 200 sprites (bench/image_bench) it writes pixel art 2.4
  // times as fast as the default level 6, and noisy images 1.3 times, for files 8 % larger.
  // Z_RLE would be faster still on noise, but makes pixel art 8 times larger.
  png_set_compression_level(writer.png, 1);
  png_write_info(writer.png, writer.info);
  return !writer.sink.failed;
}

bool write_png_row(PngWriter& writer, const std::uint8_t* row) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_write_row(writer.png, row);
  return !writer.sink.failed;
}

bool end_png(PngWriter& writer) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_write_end(writer.png, nullptr);
  return !writer.sink.failed;
}

bool write_png_data(PngWriter& writer, const std::uint8_t* stream, std::size_t size) {
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_write_chunk(writer.png, reinterpret_cast<png_const_bytep>("IDAT"), stream, size);
  png_write_chunk(writer.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return !writer.sink.failed;
}

void close_png(PngWriter& writer) {
  if (writer.png != nullptr) png_destroy_write_struct(&writer.png, &writer.info);
  writer.png = nullptr;
  writer.info = nullptr;
}

}  // namespace image::png
