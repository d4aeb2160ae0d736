// Reading an image file back as byte values: the indices of an indexed PNG, the levels of a
// grey one, the palette index of each colour of an RGB one, a PGM's samples, or RAW bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/palette.h"
#include "image/writer.h"
#include "vek/file.h"

namespace image {

/// Width and height of an image.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// How an import ended.
enum class ImportStatus {
  done,
  wrong_size,  ///< the image is not of the size asked for: `found` says what it is
  refused,     ///< unreadable, broken, cut short, 16-bit, a colour not in the palette, ...
  write_failed,
};

/// The result of an import.
struct ImportResult {
  ImportStatus status = ImportStatus::refused;
  Size found;  ///< the image's own size, where its header was read
  /// What is wrong, naming the file: for `refused` and `write_failed`, and for `wrong_size`
  /// (`IMAGE is W x H`); empty when done.
  std::string message;
};

/// Decodes the image at `path` into `raw` from its position: `expected`.height rows of
/// `expected`.width byte values, nothing else. `format` empty: told apart by the file's
/// signature (PNG, PGM `P5`, else RAW). RGB and RGBA pixels become the lowest index of
/// `palette` with exactly that colour (alpha 0: index 0). A RAW file gives its first
/// width × height bytes. Memory stays bounded whatever the image's size.
ImportResult import_image(const std::string& path, std::optional<ImageFormat> format,
                          const Palette& palette, Size expected, vek::File& raw);

}  // namespace image
