// Palette files of each kind, good and malformed, and indexed PNGs made by PIL and ImageMagick.
#include "image/palette.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image_test_support.h"

namespace image::test {
namespace {

using vek::test::TempDir;

// Copies by the string's length, not up to a NUL, so the binary case below keeps its zero byte.
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A palette whose first colours are `first` and the rest black.
Palette starting_with(std::vector<Colour> first, const std::string& name) {
  // `first` may hold at most 256 colours, as the copy does not check the end of the array.
  Palette palette;
  palette.name = name;
  std::copy(first.begin(), first.end(), palette.colours.begin());
  return palette;
}

// Uses EXPECT, not ASSERT, so that one run lists every colour that differs. The casts to int make
// the channels print as numbers, not characters.
void expect_same(const Palette& got, const Palette& expected, const std::string& what) {
  EXPECT_EQ(got.name, expected.name) << what;
  for (std::size_t i = 0; i < 256; ++i) {
    const Colour& a = got.colours[i];
    const Colour& b = expected.colours[i];
    EXPECT_TRUE(a == b) << what << ": colour " << i << " is " << int(a.red) << " " << int(a.green)
                        << " " << int(a.blue) << ", not " << int(b.red) << " " << int(b.green)
                        << " " << int(b.blue);
  }
}

// Appends lines "i 0 255-i" with bare newlines. A count of 257 ends with "256 0 -1", which is no
// valid colour; the case using it expects the complaint about too many colours, so the limit has
// to be tested before that line's values.
std::string many_lines(const std::string& head, int count) {
  std::string out = head;
  for (int i = 0; i < count; ++i) out += std::to_string(i) + " 0 " + std::to_string(255 - i) + "\n";
  return out;
}

// The colours that many_lines writes as text, from {0, 0, 255} to {255, 0, 0} for a count of 256.
// Larger counts would wrap in the casts.
std::vector<Colour> ramp(int count) {
  std::vector<Colour> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i)});
  }
  return out;
}

TEST(Palette, GreyIsTheLevelOfEachByte) {
  const Palette grey = grey_palette();
  EXPECT_EQ(grey.name, "grey");
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_TRUE(grey.colours[i] == (Colour{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}));
  }
  std::string error;
  // The name takes another route than the direct call above, through load_palette, and must give
  // the same colours and name.
  const std::optional<Palette> named = load_palette("grey", error);
  ASSERT_TRUE(named) << error;
  expect_same(*named, grey, "grey by name");
}

// A file that must parse. `what` also serves as the palette's name, and colours not listed are
// expected to be black.
struct GoodCase {
  const char* what;
  Bytes file;
  std::vector<Colour> colours;
};

TEST(Palette, GoodFilesOfEachKind) {
  Bytes raw8(768), raw6(768);
  std::vector<Colour> colours8, colours6;
  for (int i = 0; i < 256; ++i) {
    // Green wraps modulo 256, so i = 100 gives 300 - 256 = 44. The three channels follow different
    // patterns, so swapping any two of them would show.
    const auto r = std::uint8_t(i), g = std::uint8_t(i * 3), b = std::uint8_t(255 - i);
    raw8[3 * i] = r, raw8[3 * i + 1] = g, raw8[3 * i + 2] = b;
    colours8.push_back({r, g, b});
    // Each value stays within 0 to 63, as the six-bit reading requires: i = 200 gives 8, 55 and
    // 50.
    const auto r6 = std::uint8_t(i % 64), g6 = std::uint8_t(63 - i % 64), b6 = std::uint8_t(i / 4);
    raw6[3 * i] = r6, raw6[3 * i + 1] = g6, raw6[3 * i + 2] = b6;
    // Rounds in floating point instead of repeating the parser's integer formula, so a mistake in
    // that formula is not copied into the expected colours.
    const auto widen = [](std::uint8_t v) { return std::uint8_t(std::lround(v * 255.0 / 63)); };
    colours6.push_back({widen(r6), widen(g6), widen(b6)});
  }
  raw8[5] = 64;  // one byte above 63 makes all of them 8-bit values
  // Byte 5 is 3 * 1 + 2, the blue of colour 1, so the expected list has to change with it.
  colours8[1].blue = 64;

  const GoodCase cases[] = {
      {"jasc",
       text("JASC-PAL\n0100\n3\n255 0 0\n0 255 0\n0 0 255\n"),
       {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
      {"jasc-crlf",
       text(many_lines("JASC-PAL\r\n0100\r\n256\r\n", 0) +
            [] {
              // many_lines ends its lines with a bare newline, so it supplies only the header here
              // and the CRLF lines are built by hand.
              std::string body;
              for (int i = 0; i < 256; ++i)
                body += std::to_string(i) + " 0 " + std::to_string(255 - i) + "\r\n";
              return body;
            }()),
       ramp(256)},
      {"jasc-blank-lines-after", text("JASC-PAL\n0100\n1\n1 2 3\n\n\n"), {{1, 2, 3}}},
      {"jasc-no-last-newline", text("JASC-PAL\n0100\n2\n1 2 3\n 4\t5  6 "), {{1, 2, 3}, {4, 5, 6}}},
      {"gimp",
       text("GIMP Palette\nName: Test\nColumns: 16\n#\n# a comment\n 10  20  30\tDark\n"
            "255 255 255 White with spaces\n\n0 0 0\n"),
       {{10, 20, 30}, {255, 255, 255}, {0, 0, 0}}},
      {"gimp-crlf-256", text(many_lines("GIMP Palette\r\n", 256)), ramp(256)},
      {"raw-8-bit", raw8, colours8},
      {"raw-6-bit", raw6, colours6},
  };
  for (const GoodCase& c : cases) {
    std::string error;
    const std::optional<Palette> palette = parse_palette(c.file, c.what, error);
    // Must be ASSERT: going on would dereference an empty optional.
    ASSERT_TRUE(palette) << c.what << ": " << error;
    expect_same(*palette, starting_with(c.colours, c.what), c.what);
  }
}

TEST(Palette, SixBitValuesWidenByRounding) {
  Bytes raw(768, 0);
  // No byte exceeds 63, so the file counts as six-bit. The first three values form colour 0; the
  // next two, with the zero at index 5, form colour 1.
  raw[0] = 63, raw[1] = 1, raw[2] = 32, raw[3] = 31, raw[4] = 2;
  std::string error;
  const std::optional<Palette> palette = parse_palette(raw, "vga.pal", error);
  ASSERT_TRUE(palette) << error;
  // 63 → 255, 1 → 4.05, 32 → 129.5..., 31 → 125.5..., 2 → 8.1
  EXPECT_TRUE(palette->colours[0] == (Colour{255, 4, 130}));
  // Cutting off the fraction would also give 255, 4, 125 and 8; only 32 tells the two apart,
  // becoming 129 when cut and 130 when rounded.
  EXPECT_TRUE(palette->colours[1] == (Colour{125, 8, 0}));
}

// A file that must be refused, with the complete message expected. The "P" that opens each message
// is the name the test passes in.
struct BadCase {
  const char* what;
  Bytes file;
  std::string error;
};

TEST(Palette, MalformedFilesSayWhatIsWrong) {
  // Several cases sit right beside a limit: 767 bytes for the raw size, and counts of 0 and 257
  // around the permitted 1 to 256. The number with twenty digits does not fit in 64 bits and is
  // expected to be reported as a malformed line, not as out of range. The last case has 50
  // characters, of which the message quotes 40 and then dots.
  const BadCase cases[] = {
      {"empty",
       {},
       "P: not a palette: expected a JASC-PAL file, a GIMP palette, an indexed PNG or 768 bytes "
       "of RGB triples; it holds 0 bytes"},
      {"767 bytes", Bytes(767, 1),
       "P: not a palette: expected a JASC-PAL file, a GIMP palette, an indexed PNG or 768 bytes "
       "of RGB triples; it holds 767 bytes"},
      {"jasc magic with more", text("JASC-PALETTE\n0100\n1\n1 2 3\n"),
       "P: line 1: expected \"JASC-PAL\", found \"JASC-PALETTE\""},
      {"jasc version", text("JASC-PAL\n0200\n1\n1 2 3\n"),
       "P: line 2: expected the version \"0100\", found \"0200\""},
      {"jasc no version", text("JASC-PAL"), "P: line 2: expected the version \"0100\", found \"\""},
      {"jasc count 0", text("JASC-PAL\n0100\n0\n"),
       "P: line 3: expected the number of colours, from 1 to 256, found \"0\""},
      {"jasc count 257", text("JASC-PAL\n0100\n257\n"),
       "P: line 3: expected the number of colours, from 1 to 256, found \"257\""},
      {"jasc count word", text("JASC-PAL\n0100\nsixteen\n"),
       "P: line 3: expected the number of colours, from 1 to 256, found \"sixteen\""},
      {"jasc two values", text("JASC-PAL\n0100\n2\n1 2 3\n4 5\n"),
       "P: line 5: expected a colour \"red green blue\", found \"4 5\""},
      {"jasc four values", text("JASC-PAL\n0100\n1\n1 2 3 4\n"),
       "P: line 4: expected a colour \"red green blue\", found \"1 2 3 4\""},
      {"jasc out of range", text("JASC-PAL\n0100\n1\n1 2 300\n"),
       "P: line 4: 300 is out of range: colour values go from 0 to 255"},
      {"jasc negative", text("JASC-PAL\n0100\n1\n1 -2 3\n"),
       "P: line 4: expected a colour \"red green blue\", found \"1 -2 3\""},
      {"jasc binary", text(std::string("JASC-PAL\n0100\n1\n1 2\0 3\n", 24)),
       "P: line 4: expected a colour \"red green blue\", found \"1 2? 3\""},
      {"jasc too few", text("JASC-PAL\n0100\n3\n1 2 3\n"), "P: holds 1 colours; its header says 3"},
      {"jasc too many", text("JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n"),
       "P: line 5: more colours than the 1 its header says"},
      {"gimp magic", text("GIMP Palettes\n1 2 3\n"),
       "P: line 1: expected \"GIMP Palette\", found \"GIMP Palettes\""},
      {"gimp no colours", text("GIMP Palette\nName: x\n# nothing\n"), "P: holds no colours"},
      {"gimp bad line", text("GIMP Palette\n1 2 3\n1,2,3\n"),
       "P: line 3: expected a colour \"red green blue [name]\", found \"1,2,3\""},
      {"gimp name too early", text("GIMP Palette\n1 2 3 Red\nName: x\n"),
       "P: line 3: expected a colour \"red green blue [name]\", found \"Name: x\""},
      {"gimp out of range", text("GIMP Palette\n256 0 0\n"),
       "P: line 2: 256 is out of range: colour values go from 0 to 255"},
      {"gimp huge number", text("GIMP Palette\n0 99999999999999999999 0\n"),
       "P: line 2: expected a colour \"red green blue [name]\", found \"0 99999999999999999999 "
       "0\""},
      {"gimp 257 colours", text(many_lines("GIMP Palette\n", 257)),
       "P: line 258: more than 256 colours"},
      {"long line cut", text("GIMP Palette\n" + std::string(50, 'x') + "\n"),
       "P: line 2: expected a colour \"red green blue [name]\", found \"" + std::string(40, 'x') +
           "...\""},
  };
  for (const BadCase& c : cases) {
    // Fresh for each case, so a message left by the previous one cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(parse_palette(c.file, "P", error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(Palette, FilesThatCannotBeRead) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(load_palette(dir.path("missing.pal"), error));
  EXPECT_EQ(error,
            dir.path("missing.pal") + ": cannot open the palette: No such file or directory");
  // An empty name gives the directory itself, which opens for reading but fails at the first read.
  // The error is therefore about reading, where the missing file above fails at opening.
  EXPECT_FALSE(load_palette(dir.path(""), error));
  EXPECT_EQ(error, dir.path("") + ": cannot read the palette: Is a directory");
  // 2 * 1024 * 1024 is the 2097152 in the message, twice the limit. The bytes do not begin with
  // the PNG signature, so the size test is reached.
  vek::test::write_file(dir.path("big.pal"), Bytes(2 * 1024 * 1024, 'x'));
  EXPECT_FALSE(load_palette(dir.path("big.pal"), error));
  EXPECT_EQ(error, dir.path("big.pal") + ": not a palette: 2097152 bytes is too large for one");
}

TEST(Palette, LoadReadsTheFileAndKeepsItsName) {
  TempDir dir;
  const std::string path = dir.path("my.gpl");
  vek::test::write_file(path, text("GIMP Palette\n1 2 3\n"));
  std::string error;
  const std::optional<Palette> palette = load_palette(path, error);
  ASSERT_TRUE(palette) << error;
  // The name must be the full path as given, not just "my.gpl".
  expect_same(*palette, starting_with({{1, 2, 3}}, path), "loaded");
}

// Indexed PNGs made by real programs: our palette is the colours PIL reads from their PLTE.
TEST(Palette, IndexedPngsFromPilAndImageMagick) {
  TempDir dir;
  const std::string pil16 = dir.path("pil16.png"), pil256 = dir.path("pil256.png"),
                    magick = dir.path("magick.png"), pil_big = dir.path("pil-big.png");
  // The script's arguments follow the order of the list: 16 colours, 256 colours, then the large
  // noise image. Sixteen colours test a palette shorter than 256, whose remaining entries our side
  // leaves black.
  ASSERT_EQ(python(R"(
import os, sys
from PIL import Image
im = Image.new('P', (4, 4))
im.putpalette([c for i in range(16) for c in (i * 16, 255 - i, 7)])
im.save(sys.argv[1])
im = Image.new('P', (3, 2))
im.putpalette([c for i in range(256) for c in (i, i // 2, 255 - i)])
im.save(sys.argv[2])
# Noise, so that the file is larger than any text palette may be.
im = Image.frombytes('P', (1200, 1000), os.urandom(1200 * 1000))
im.putpalette([c for i in range(256) for c in (1, i, 2)])
im.save(sys.argv[3])
)",
                   {pil16, pil256, pil_big})
                .status,
            0);
  // Joins two flat images side by side, giving two colours. The PNG8: prefix makes ImageMagick
  // write an indexed file instead of choosing the type itself.
  const vek::test::RunResult made = run_tool({"/usr/bin/convert", "-size", "2x1", "xc:#102030",
                                              "xc:#f0e0d0", "+append", "PNG8:" + magick});
  ASSERT_EQ(made.status, 0) << made.err;
  // Guards the test itself: if the noise file were under 1 MiB, it would no longer show that the
  // limit for text palettes does not apply to PNGs.
  ASSERT_GT(vek::test::read_file(pil_big).size(), 1024u * 1024u);
  for (const std::string& path : {pil16, pil256, magick, pil_big}) {
    const PilView view = read_with_pil(path, dir);
    // "P" is PIL's mode for indexed images; in another mode there would be no palette to compare
    // with.
    ASSERT_EQ(view.mode, "P") << path;
    std::vector<Colour> colours;
    // Written as i + 2 < size so that an incomplete last triple is left out and an empty palette
    // does not wrap below zero.
    for (std::size_t i = 0; i + 2 < view.palette.size(); i += 3) {
      colours.push_back({view.palette[i], view.palette[i + 1], view.palette[i + 2]});
    }
    std::string error;
    const std::optional<Palette> loaded = load_palette(path, error);
    ASSERT_TRUE(loaded) << error;
    expect_same(*loaded, starting_with(colours, path), path);
    const Bytes bytes = vek::test::read_file(path);
    // The same file again from memory, since load_palette gives the PNG reader a descriptor while
    // parse_palette gives it a pointer and a size. Both routes must agree.
    const std::optional<Palette> parsed = parse_palette(bytes, path, error);
    ASSERT_TRUE(parsed) << error;
    expect_same(*parsed, starting_with(colours, path), path + " in memory");
  }
}

TEST(Palette, PngsThatAreNotPalettes) {
  TempDir dir;
  // PIL's modes RGB and L give two colour types that are not indexed, and each must be named in
  // its message.
  const std::string rgb = dir.path("rgb.png"), grey = dir.path("grey.png");
  ASSERT_EQ(python(R"(
import sys
from PIL import Image
Image.new('RGB', (4, 4)).save(sys.argv[1])
Image.new('L', (4, 4)).save(sys.argv[2])
)",
                   {rgb, grey})
                .status,
            0);
  std::string error;
  EXPECT_FALSE(load_palette(rgb, error));
  EXPECT_EQ(error, rgb + ": a PNG palette must be a palette-indexed image; this one is RGB");
  // The same error string is passed again; the comparison below holds only if the second failure
  // replaces the first message.
  EXPECT_FALSE(load_palette(grey, error));
  EXPECT_EQ(error, grey + ": a PNG palette must be a palette-indexed image; this one is grey");

  // Cut short in its header, and with a damaged header: libpng's own words.
  const Bytes whole = vek::test::read_file(rgb);
  // Twenty bytes cover the signature (8), the length and type of IHDR (8) and the width (4). The
  // input is thus still recognised as a PNG, but it stops before the height.
  EXPECT_FALSE(parse_palette(Bytes(whole.begin(), whole.begin() + 20), "cut.png", error));
  EXPECT_EQ(error, "cut.png: the file ends too soon");
  Bytes damaged = whole;
  // Byte 20 is the highest byte of the big-endian height, so the flip turns 4 into 16777220. The
  // signature is untouched, which keeps the input on the PNG route.
  damaged[20] ^= 1;  // inside IHDR, so its CRC no longer matches
  EXPECT_FALSE(parse_palette(damaged, "crc.png", error));
  EXPECT_EQ(error, "crc.png: IHDR: CRC error");
}

}  // namespace
}  // namespace image::test
