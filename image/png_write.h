// The calls that write an indexed PNG through libpng, each behind its own setjmp.
//
// As for reading (png_read.h): libpng reports an error by longjmp, so each call is made from a
// small C-style function that sets its own jump point and owns nothing; the bytes libpng
// produces go to a callback that only records a failed write and never jumps.
#pragma once

#include <png.h>

#include <cstdint>

namespace image::png {

/// Where libpng's output goes: `write` is called with each piece and returns false on failure.
struct PngSink {
  void* context = nullptr;
  bool (*write)(void* context, const std::uint8_t* data, std::size_t size) = nullptr;
  bool failed = false;
};

/// A PNG being written. Plain data: libpng may jump out of frames that use it.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSink sink;
  /// What went wrong, in libpng's words.
  char message[256] = {};
};

/// Makes libpng's structures and writes the header, PLTE (256 colours as RGB triples),
/// when `transparent_zero` a tRNS chunk making index 0 fully transparent, and when `keyword`
/// is not null a tEXt chunk of `text` under it.
bool start_png(PngWriter& writer, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* rgb, bool transparent_zero, const char* keyword = nullptr,
               const char* text = nullptr);
/// Writes the next row of `width` indices.
bool write_png_row(PngWriter& writer, const std::uint8_t* row);
/// Writes the end of the image data and IEND.
bool end_png(PngWriter& writer);
/// In place of write_png_row and end_png: writes the whole image data at once, `size` bytes of
/// a zlib stream compressed elsewhere (image/deflate.h), as one IDAT chunk, then IEND.
bool write_png_data(PngWriter& writer, const std::uint8_t* stream, std::size_t size);
/// Frees libpng's structures; safe to call more than once.
void close_png(PngWriter& writer);

}  // namespace image::png
