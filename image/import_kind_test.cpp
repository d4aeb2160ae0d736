// Telling a file's kind by its first bytes, and the CIELAB values the nearest colour uses.
#include "image/import_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "image/cielab.h"

namespace image {
namespace {

// Besides one match or more per kind, the table holds near misses: a signature one byte short, a
// changed byte, and a RIFF file of another type.
TEST(SignatureKind, ATableOfFirstBytes) {
  const struct {
    // A plain literal ends at its first zero byte, so the BMP row is only 4 bytes long, still
    // enough for its signature. The TIFF rows need an explicit length: without it "II*\0" would
    // shrink to 3 bytes and match nothing.
    std::string bytes;
    SignatureKind kind;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12), SignatureKind::png},
      {"\x89PNG\r\n\x1a", SignatureKind::none},  // cut inside the signature
      {"\x89PNG\n\x1a\n\n1234", SignatureKind::none},
      {"P5\n8 6\n255\n", SignatureKind::pgm},
      {"P2 8 6 255\n", SignatureKind::none},
      {"BM6\x01\0\0\0\0", SignatureKind::bmp},
      {"GIF87a\x08\0", SignatureKind::gif},
      {"GIF89a\x08\0", SignatureKind::gif},
      {"GIF88a\x08\0", SignatureKind::none},
      {"\xff\xd8\xff\xe0\0\x10JFIF", SignatureKind::jpeg},
      {std::string("II*\0\x08\0\0\0", 8), SignatureKind::tiff},
      {std::string("MM\0*\0\0\0\x08", 8), SignatureKind::tiff},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), SignatureKind::webp},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), SignatureKind::none},
      {"", SignatureKind::none},
  };
  for (const auto& c : cases) {
    const auto* start = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    // Cutting to SIGNATURE_BYTES shows that 12 bytes are enough: the 16-byte WebP row must match
    // without its last four.
    const std::size_t size = std::min(c.bytes.size(), SIGNATURE_BYTES);
    EXPECT_EQ(signature_kind({start, size}), c.kind) << c.bytes;
  }
}

TEST(Cielab, KnownColours) {
  // Values from the definition: white is L* 100, black 0, and sRGB's red and blue.
  const struct {
    Colour colour;
    Lab lab;
  } cases[] = {
      {{255, 255, 255}, {100, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
      {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
      {{128, 128, 128}, {53.5850, 0, 0}},
  };
  for (const auto& c : cases) {
    const Lab got = to_lab(c.colour);
    // The expected values are rounded, so each channel is compared within 0.01 rather than
    // exactly.
    EXPECT_NEAR(got.l, c.lab.l, 0.01);
    EXPECT_NEAR(got.a, c.lab.a, 0.01);
    EXPECT_NEAR(got.b, c.lab.b, 0.01);
  }
}

}  // namespace
}  // namespace image
