// Writing an image of byte values one row at a time: an indexed PNG, a PGM or RAW bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/palette.h"

namespace image {

/// The kinds of image file the vek program reads and writes.
enum class ImageFormat { png, pgm, raw };

class RenameBatch;

/// What an image written will look like, and how it is put in place.
struct WriteOptions {
  ImageFormat format = ImageFormat::png;
  Palette palette = grey_palette();
  /// PNG only: when false, a tRNS chunk makes index 0 (blank) fully transparent.
  bool opaque = false;
  /// When set, a finished file is handed to it, to be flushed and renamed with others, rather
  /// than flushed and renamed by itself.
  RenameBatch* batch = nullptr;
  /// PNG only: when the keyword is not empty, a tEXt chunk holding `text` under it.
  std::string text_keyword = {};
  std::string text = {};
};

/// An image file being written, row by row from the top. The file appears under its name only
/// when finish() succeeds; until then, and after any failure, `path` is as it was.
class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  /// Appends one row of `width` byte values; false once anything has failed.
  virtual bool write_row(const std::uint8_t* row) = 0;
  /// Completes the file and puts it in place (or gives it to the options' batch); false, with
  /// error() set, when that fails.
  virtual bool finish() = 0;
  /// What went wrong, naming the file; empty while nothing has.
  virtual const std::string& error() const = 0;
};

/// Starts writing an image of `width` × `height` to `path`; no value, with `error` set, when
/// it cannot be started.
std::unique_ptr<ImageWriter> start_image(const std::string& path, std::uint32_t width,
                                         std::uint32_t height, const WriteOptions& options,
                                         std::string& error);

}  // namespace image
