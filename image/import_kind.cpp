/*
 * Names a file's kind by comparing its first bytes with fixed signatures, and puts that kind into
 * words for messages. The signatures differ in their first byte, or belong to one kind, so at most
 * one kind can match and the order of the tests is free.
 */
#include "image/import_kind.h"

#include <cstring>

namespace image {

namespace {

bool starts_with(std::span<const std::uint8_t> start, std::size_t at, const char* bytes,
                 std::size_t size) {
  // The length test comes first, so a file cut inside a signature gives false and memcmp never
  // reads past the span.
  return start.size() >= at + size && std::memcmp(start.data() + at, bytes, size) == 0;
}

}  // namespace

SignatureKind signature_kind(std::span<const std::uint8_t> start) {
  if (starts_with(start, 0, "\x89PNG\r\n\x1a\n", 8)) return SignatureKind::png;
  if (starts_with(start, 0, "P5", 2)) return SignatureKind::pgm;  // its header is read next
  if (starts_with(start, 0, "BM", 2)) return SignatureKind::bmp;
  if (starts_with(start, 0, "GIF87a", 6) || starts_with(start, 0, "GIF89a", 6)) {
    return SignatureKind::gif;
  }
  if (starts_with(start, 0, "\xff\xd8\xff", 3)) return SignatureKind::jpeg;
  // The size is passed because these signatures hold a zero byte, where strlen would stop.
  if (starts_with(start, 0, "II*\0", 4) || starts_with(start, 0, "MM\0*", 4)) {
    return SignatureKind::tiff;
  }
  // Bytes 4 to 7 vary and are skipped; a WAVE file also starts with RIFF, so bytes 8 to 11 decide.
  if (starts_with(start, 0, "RIFF", 4) && starts_with(start, 8, "WEBP", 4)) {
    return SignatureKind::webp;
  }
  return SignatureKind::none;
}

std::string kind_in_words(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::png:
      return "a PNG image";
    case SignatureKind::pgm:
      return "a PGM image";
    case SignatureKind::bmp:
      return "a BMP image";
    case SignatureKind::gif:
      return "a GIF image";
    case SignatureKind::jpeg:
      return "a JPEG image";
    case SignatureKind::tiff:
      return "a TIFF image";
    case SignatureKind::webp:
      return "a WebP image";
    case SignatureKind::none:
      break;
  }
  return "not an image it knows";
}

bool has_suffix(const std::string& name, const char* suffix) {
  const std::size_t size = std::strlen(suffix);
  // The size test must stay first: for a name shorter than the suffix the subtraction would wrap
  // round.
  return name.size() >= size && name.compare(name.size() - size, size, suffix) == 0;
}

}  // namespace image
