// The body of every indexed PNG the vek program makes, to a file or in memory: the header
// chunks, then the rows, compressed whole by libdeflate when the picture fits in memory
// (image/deflate.h) and row by row by libpng's zlib otherwise.
#pragma once

#include <cstdint>

#include "image/png_write.h"
#include "image/spare_buffers.h"
#include "image/writer.h"

namespace image {

/// An indexed PNG of `width` × `height` whose bytes go to a sink as they are made.
class IndexedPng {
 public:
  /// Nothing is written before start().
  IndexedPng(png::PngSink sink, std::uint32_t width, std::uint32_t height);
  ~IndexedPng() { png::close_png(writer_); }
  IndexedPng(const IndexedPng&) = delete;
  IndexedPng& operator=(const IndexedPng&) = delete;

  /// Writes the chunks before the image data: the header, the palette, tRNS unless opaque,
  /// and the text chunk the options ask for. False, with message() set, on failure.
  bool start(const WriteOptions& options);
  /// Takes the next row of `width` indices; false on failure.
  bool put_row(const std::uint8_t* row);
  /// Writes the image data still due and IEND; false on failure.
  bool end();
  /// What went wrong, in libpng's words.
  const char* message() const { return writer_.message; }

 private:
  png::PngWriter writer_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool whole_;  // the image data is compressed at once from `scanlines_`
  SpareBuffer scanlines_;
};

}  // namespace image
