#include "image/import.h"

#include <cerrno>
#include <cstring>

#include "image/byte_input.h"
#include "image/import_plain.h"
#include "image/import_png.h"
#include "image/system_error.h"

namespace image {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The kind of image its first bytes say it is.
ImageFormat kind_of(const std::uint8_t* start, std::size_t size) {
  if (size == sizeof PNG_SIGNATURE && std::memcmp(start, PNG_SIGNATURE, size) == 0) {
    return ImageFormat::png;
  }
  if (size >= 2 && start[0] == 'P' && start[1] == '5') return ImageFormat::pgm;
  return ImageFormat::raw;
}

}  // namespace

ImportResult import_image(const std::string& path, std::optional<ImageFormat> format,
                          const Palette& palette, Size expected, vek::File& raw) {
  vek::File input = vek::File::open_for_reading(path.c_str());
  if (!input.is_open()) {
    return {ImportStatus::refused, {}, path + ": cannot open: " + system_error_text(errno)};
  }
  // The signature is read, not peeked at, so that a pipe works too: the bytes are handed on.
  std::uint8_t start[sizeof PNG_SIGNATURE];
  const std::optional<std::size_t> got = input.read(start, sizeof start);
  if (!got) {
    return {ImportStatus::refused, {}, path + ": cannot be read: " + system_error_text(errno)};
  }
  const std::span<const std::uint8_t> already_read(start, *got);
  switch (format.value_or(kind_of(start, *got))) {
    case ImageFormat::png:
      return import_png(input, already_read, path, palette, expected, raw);
    case ImageFormat::pgm: {
      ByteInput bytes(input, already_read);
      return import_pgm(bytes, input, path, expected, raw);
    }
    case ImageFormat::raw:
      break;
  }
  ByteInput bytes(input, already_read);
  return import_raw(bytes, input, path, expected, raw);
}

}  // namespace image
