// The calls that read a PNG through libpng, each behind its own setjmp.
//
// libpng reports an error by longjmp back to the last setjmp. Jumping over a C++ frame that
// holds an object with a destructor is undefined behaviour, so every libpng call is made from
// one of the small C-style functions below: each sets its own jump point and owns nothing,
// and the only frames a jump crosses are libpng's and this file's callbacks, which own
// nothing either. Callers keep their C++ objects in their own frames, above the jump points,
// and learn of a failure from the return value and `PngReader::message`.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace image::png {

/// How big the reader's input buffer is.
inline constexpr std::size_t INPUT_BUFFER_SIZE = 64 * 1024;

/// A PNG being read, from a descriptor (`fd` ≥ 0) or from bytes in memory. Plain data: it
/// must never need a destructor, since libpng may jump out of frames that use it.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;

  int fd = -1;
  const std::uint8_t* memory = nullptr;
  std::size_t memory_size = 0;
  std::size_t memory_at = 0;
  std::uint8_t input[INPUT_BUFFER_SIZE];
  std::size_t input_at = 0;
  std::size_t input_end = 0;

  /// What went wrong, in libpng's words or the input's.
  char message[256] = {};
};

/// The header of the image, once read.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  bool has_trns = false;
};

/// Makes libpng's structures and reads every chunk up to the image data, skipping those that
/// neither images nor palettes use (text, colour profiles, ...) without reading them; text
/// chunks are read and kept, for png_get_text, when `keep_text`.
bool open_png(PngReader& reader, PngHeader& header, bool keep_text = false);
/// The PLTE chunk's colours as RGB triples into `rgb` (room for 256 × 3); `count` colours.
bool read_plte(PngReader& reader, std::uint8_t* rgb, int& count);
/// The alpha of each palette entry from the tRNS chunk into `alpha` (256 values): 255 for an
/// entry tRNS does not list.
bool read_palette_alpha(PngReader& reader, std::uint8_t* alpha);
/// Asks libpng for one byte a sample at 8 bits: packed indices and grey levels widened,
/// tRNS turned into an alpha channel outside palette images. Gives the bytes a row holds
/// and the channels a pixel has.
bool set_up_8_bit_samples(PngReader& reader, std::size_t& row_bytes, int& channels);
/// Reads the next row of the image (of the current pass's sub-image when interlaced).
bool read_png_row(PngReader& reader, std::uint8_t* row);
/// Asks libpng for the rows as the file stores them, every pass of an interlaced image;
/// gives the bytes a row holds and the rows to read (the height times the passes).
bool set_up_stored_rows(PngReader& reader, std::size_t& row_bytes, std::uint64_t& rows);
/// Reads `rows` rows into `row` (of the bytes set_up_stored_rows gave), each over the last.
bool skip_rows(PngReader& reader, std::uint8_t* row, std::uint64_t rows);
/// Reads the chunks after the image data, up to IEND, checking them; with `keep_text`, the text
/// chunks among them are kept beside those open_png kept, for png_get_text.
bool finish_png(PngReader& reader, bool keep_text = false);
/// Frees libpng's structures; safe to call more than once.
void close_png(PngReader& reader);

/// Owns a PngReader, which is too large for the stack, and frees libpng's structures with it.
class PngReading {
 public:
  PngReading() : reader_(std::make_unique<PngReader>()) {}
  ~PngReading() { close_png(*reader_); }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;

  /// The reader, for the calls above.
  PngReader& operator*() { return *reader_; }
  /// Its fields.
  PngReader* operator->() { return reader_.get(); }

 private:
  std::unique_ptr<PngReader> reader_;
};

}  // namespace image::png
