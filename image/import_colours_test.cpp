// Importing pictures by colour: exported PNGs re-saved by ImageMagick and PIL come back index by
// index as their colours say, an unchanged export keeps its own indices, partial alpha is
// refused, and --nearest matches a CIELAB reference computed here.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "image/import.h"
#include "image/sample_png.h"
#include "image/writer.h"
#include "image_test_support.h"
#include "support/vek_bytes.h"

namespace image::test {
namespace {

using vek::test::read_file;
using vek::test::TempDir;
using vek::test::write_file;

constexpr unsigned WIDTH = 23, HEIGHT = 11;

// A palette with the repeats real ones have: black at 0 and 77, one colour at 12 and 40.
Palette palette_with_repeats() {
  Palette palette = test_palette();
  palette.name = "repeats";
  palette.colours[0] = {0, 0, 0};
  palette.colours[77] = {0, 0, 0};
  palette.colours[40] = palette.colours[12];
  return palette;
}

// A picture of few colours, as sprites are: blank, the repeated ones and a dozen others.
Bytes sprite_pixels() {
  const std::uint8_t used[] = {0, 0, 0, 12, 40, 77, 3, 9, 100, 101, 150, 200, 201, 250, 255};
  Bytes pixels(WIDTH * HEIGHT);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = used[(i * 7 + i / WIDTH) % 15];
  return pixels;
}

void write_png(const std::string& path, const Bytes& pixels, const Palette& palette, bool opaque) {
  std::string error;
  const std::unique_ptr<ImageWriter> writer =
      start_image(path, WIDTH, HEIGHT, {ImageFormat::png, palette, opaque}, error);
  ASSERT_TRUE(writer) << error;
  for (unsigned y = 0; y < HEIGHT; ++y) ASSERT_TRUE(writer->write_row(&pixels[WIDTH * y]));
  ASSERT_TRUE(writer->finish()) << writer->error();
}

struct Imported {
  ImportResult result;
  Bytes raw;
};

Imported import_of(const std::string& path, const Palette& palette, bool nearest = false,
                   Size size = {WIDTH, HEIGHT}) {
  ImportOptions options;
  options.palette = palette;
  options.nearest = nearest;
  Imported out;
  out.raw = import_both_ways(path, options, size, out.result);
  return out;
}

// What PIL says each pixel of `path` is, looked up in `palette` by the rules of the import: alpha
// 0 blank, an opaque colour the lowest index other than 0 that has it (0 when only 0 has it).
// With `nearest`: alpha below 128 blank, and a colour not in the palette the index other than 0
// nearest to it in CIELAB (D65), ties to the lower. Also gives the count of pixels and of
// colours that took their nearest, and the largest ΔE, as "pixels colours largest".
struct Reference {
  Bytes pixels;
  std::string summary;
  std::string err;
};

Reference reference(const TempDir& dir, const std::string& path, const Palette& palette,
                    bool nearest) {
  write_file(dir.path("ref-palette"), rgb_triples(palette));
  const vek::test::RunResult r =
      python(R"(
import sys
from PIL import Image
path, pal, out, nearest = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == '1'
p = open(pal, 'rb').read()
colours = [tuple(p[3 * i:3 * i + 3]) for i in range(256)]

def to_linear(c):
    c = c / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

# sRGB primaries and D65 white, from their chromaticities (IEC 61966-2-1).
M = [[0.4124564, 0.3575761, 0.1804375],
     [0.2126729, 0.7151522, 0.0721750],
     [0.0193339, 0.1191920, 0.9503041]]
WHITE = [sum(row) for row in M]

def lab(c):
    rgb = [to_linear(v) for v in c]
    xyz = [sum(m * v for m, v in zip(row, rgb)) / w for row, w in zip(M, WHITE)]
    e = (6 / 29) ** 3
    f = [t ** (1 / 3) if t > e else t * (29 / 6) ** 2 / 3 + 4 / 29 for t in xyz]
    return (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))

labs = [lab(c) for c in colours]
exact = {}
for i in list(range(1, 256)) + [0]:
    exact.setdefault(colours[i], i)

im = Image.open(path).convert('RGBA')
result = bytearray()
mapped, seen, largest = 0, set(), 0.0
for (r, g, b, a) in im.getdata():
    if a == 0 or (nearest and a < 128):
        result.append(0)
        continue
    if a != 255 and not nearest:
        sys.exit('partly transparent pixel')
    c = (r, g, b)
    if c in exact:
        result.append(exact[c])
        continue
    if not nearest:
        sys.exit('colour %s not in the palette' % (c,))
    here = lab(c)
    d = [sum((x - y) ** 2 for x, y in zip(here, labs[i])) ** 0.5 for i in range(256)]
    best = min(range(1, 256), key=lambda i: (d[i], i))
    result.append(best)
    mapped += 1
    seen.add(c)
    largest = max(largest, d[best])
open(out, 'wb').write(bytes(result))
print(mapped, len(seen), '%.4f' % largest)
)",
             {path, dir.path("ref-palette"), dir.path("ref"), nearest ? "1" : "0"});
  Reference out;
  out.err = r.err;
  if (r.status != 0) return out;
  out.pixels = read_file(dir.path("ref"));
  out.summary = r.out;
  return out;
}

// Rows in the opposite order, as `-flip` makes them.
Bytes flipped(const Bytes& pixels) {
  Bytes out;
  for (unsigned y = HEIGHT; y-- > 0;) {
    out.insert(out.end(), pixels.begin() + WIDTH * y, pixels.begin() + WIDTH * (y + 1));
  }
  return out;
}

// The exported picture by colour: what an editor that renumbers its palette must give back.
Bytes by_colour(const Bytes& pixels, const Palette& palette, bool opaque) {
  Bytes out;
  for (const std::uint8_t v : pixels) {
    std::uint8_t index = v;
    if (v != 0 || opaque) {
      for (unsigned i = 255; i >= 1; --i) {
        if (palette.colours[i] == palette.colours[v]) index = static_cast<std::uint8_t>(i);
      }
    }
    out.push_back(index);
  }
  return out;
}

// --- Pictures re-saved by real programs ---

// What a program keeps of the exported picture besides its colours.
enum class Keeps {
  everything,       // the picture comes back as exported
  opaque_only,      // it makes blank black (or black blank) when the export is transparent
  not_the_colours,  // it may change colours (quantizing) or drops transparency
};

struct Resave {
  const char* what;
  std::vector<std::string> command;  // "IN" and "OUT" stand for the files
  bool flips;
  Keeps keeps;
};

std::vector<std::string> with_files(std::vector<std::string> command, const std::string& in,
                                    const std::string& out) {
  for (std::string& word : command) {
    const std::size_t at = word.find("OUT");
    if (word == "IN") word = in;
    if (at != std::string::npos) word.replace(at, 3, out);
  }
  return command;
}

const char* const PIL_SCRIPT = R"(
import sys
from PIL import Image
how, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(src)
if how == 'quantize':
    im.convert('RGBA').quantize(colors=64, method=Image.Quantize.FASTOCTREE).save(out)
elif how == 'rgb':
    im.convert('RGB').save(out)
elif how == 'rgba':
    im.convert('RGBA').save(out)
elif how == 'remap':
    order = list(range(255, -1, -1))
    im.remap_palette(order).save(out)
elif how == 'edit':
    im.putpixel((1, 1), 40)
    im.putpixel((2, 1), 77)
    im.save(out)
)";

TEST(ImportResaved, EachPixelIsTheIndexOfItsColour) {
  const Resave cases[] = {
      {"convert -flip", {"/usr/bin/convert", "IN", "-flip", "OUT"}, true, Keeps::everything},
      {"convert -colors",
       {"/usr/bin/convert", "IN", "-colors", "64", "OUT"},
       false,
       Keeps::everything},
      {"convert -type Palette",
       {"/usr/bin/convert", "IN", "-type", "Palette", "OUT"},
       false,
       Keeps::opaque_only},
      {"convert PNG8:", {"/usr/bin/convert", "IN", "PNG8:OUT"}, false, Keeps::everything},
      {"convert PNG24: -flip",
       {"/usr/bin/convert", "IN", "-flip", "PNG24:OUT"},
       true,
       Keeps::opaque_only},
      {"convert PNG32:", {"/usr/bin/convert", "IN", "PNG32:OUT"}, false, Keeps::everything},
      {"PIL quantize",
       {"/usr/bin/python3", "-c", PIL_SCRIPT, "quantize", "IN", "OUT"},
       false,
       Keeps::not_the_colours},
      {"PIL convert RGB",
       {"/usr/bin/python3", "-c", PIL_SCRIPT, "rgb", "IN", "OUT"},
       false,
       Keeps::opaque_only},
      {"PIL convert RGBA",
       {"/usr/bin/python3", "-c", PIL_SCRIPT, "rgba", "IN", "OUT"},
       false,
       Keeps::everything},
      {"PIL remap_palette",
       {"/usr/bin/python3", "-c", PIL_SCRIPT, "remap", "IN", "OUT"},
       false,
       Keeps::everything},
  };
  const Palette palette = palette_with_repeats();
  const Bytes pixels = sprite_pixels();
  for (const bool opaque : {false, true}) {
    for (const Resave& c : cases) {
      const std::string what = std::string(c.what) + (opaque ? ", opaque export" : "");
      TempDir dir;
      write_png(dir.path("export.png"), pixels, palette, opaque);
      const std::string out = dir.path("edited.png");
      const vek::test::RunResult made =
          run_tool(with_files(c.command, dir.path("export.png"), out));
      ASSERT_EQ(made.status, 0) << what << ": " << made.err;
      const Reference expected = reference(dir, out, palette, false);
      ASSERT_FALSE(expected.pixels.empty()) << what << ": " << expected.err;
      const Imported got = import_of(out, palette);
      EXPECT_EQ(got.result.status, ImportStatus::done) << what << ": " << got.result.message;
      EXPECT_EQ(got.raw, expected.pixels) << what;
      // Editors that keep the colours give back the picture, by colour: a repeated colour as
      // its lowest index other than 0, blank as blank where the export had it transparent.
      if (c.keeps == Keeps::everything || (c.keeps == Keeps::opaque_only && opaque)) {
        const Bytes picture = by_colour(pixels, palette, opaque);
        EXPECT_EQ(got.raw, c.flips ? flipped(picture) : picture) << what;
      }
    }
  }
}

TEST(ImportResaved, ImageMagickRenumbersAndTheImportDoesNotTakeItsNumbers) {
  TempDir dir;
  const Palette palette = palette_with_repeats();
  write_png(dir.path("export.png"), sprite_pixels(), palette, false);
  ASSERT_EQ(
      run_tool({"/usr/bin/convert", dir.path("export.png"), "-flip", dir.path("e1.png")}).status,
      0);
  const PilView pil = read_with_pil(dir.path("e1.png"), dir);
  ASSERT_EQ(pil.mode, "P");
  EXPECT_LT(pil.palette.size(), 3u * 256) << "ImageMagick keeps only the colours used";
  const Imported got = import_of(dir.path("e1.png"), palette);
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  EXPECT_NE(got.raw, pil.pixels) << "the file's own numbers are not the palette's";
  EXPECT_EQ(got.raw, flipped(by_colour(sprite_pixels(), palette, false)));
}

// --- The fast path: an indexed PNG whose palette agrees keeps its own indices ---

TEST(ImportOwnIndices, AnUnchangedOrEditedInPlaceExportKeepsEveryIndex) {
  const Palette palette = palette_with_repeats();
  Bytes pixels = sprite_pixels();
  for (const bool opaque : {false, true}) {
    TempDir dir;
    write_png(dir.path("export.png"), pixels, palette, opaque);
    const Imported unchanged = import_of(dir.path("export.png"), palette);
    EXPECT_EQ(unchanged.result.status, ImportStatus::done) << unchanged.result.message;
    EXPECT_EQ(unchanged.raw, pixels) << "40 stays 40 and 77 stays 77; opaque " << opaque;

    // PIL saves the whole palette back: the indices painted are kept, repeats and all.
    ASSERT_EQ(run_tool({"/usr/bin/python3", "-c", PIL_SCRIPT, "edit", dir.path("export.png"),
                        dir.path("edited.png")})
                  .status,
              0);
    ASSERT_EQ(read_with_pil(dir.path("edited.png"), dir).palette.size(), 768u);
    Bytes edited = pixels;
    edited[WIDTH + 1] = 40;
    edited[WIDTH + 2] = 77;
    const Imported got = import_of(dir.path("edited.png"), palette);
    EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
    EXPECT_EQ(got.raw, edited) << "opaque " << opaque;
  }
}

// A PNG palette that is the target's but for entry 200, which holds the colour of 5, and
// index 0 blank: when the picture uses 200, every index goes by its colour (40 becomes 12);
// when it does not, the indices are kept (40 stays 40), wherever the first 200 is.
TEST(ImportOwnIndices, KeptOnlyWhenEveryIndexUsedAgrees) {
  const Palette palette = palette_with_repeats();
  Palette own = palette;
  own.colours[200] = palette.colours[5];
  struct Case {
    const char* what;
    std::optional<std::size_t> at;  // where a pixel of index 200 is
  };
  const Case cases[] = {{"200 unused", std::nullopt},
                        {"200 on the last pixel", WIDTH * HEIGHT - 1},
                        {"200 on the first pixel", 0},
                        {"200 in the middle", WIDTH * 5 + 3}};
  for (const Case& c : cases) {
    TempDir dir;
    Bytes pixels = sprite_pixels();
    for (std::uint8_t& v : pixels) v = v == 200 ? 201 : v;
    if (c.at) pixels[*c.at] = 200;
    const std::string path = dir.path("own.png");
    write_png(path, pixels, own, false);
    const Imported got = import_of(path, palette);
    EXPECT_EQ(got.result.status, ImportStatus::done) << c.what << ": " << got.result.message;
    Bytes expected = pixels;
    if (c.at) {
      expected = by_colour(pixels, palette, false);
      expected[*c.at] = 5;
    }
    EXPECT_EQ(got.raw, expected) << c.what;
  }
}

// An index past the colours of the file's own PLTE has no colour to map: refused, at its place.
TEST(ImportOwnIndices, AnIndexPastItsPlteIsRefused) {
  TempDir dir;
  ASSERT_EQ(python(R"(
import sys
from PIL import Image
im = Image.new('P', (3, 2))
im.putpalette([10, 20, 30, 40, 50, 60, 70, 80, 90])
im.putdata([1, 0, 2, 0, 3, 1])
im.save(sys.argv[1])
)",
                   {dir.path("short.png")})
                .status,
            0);
  Palette palette = grey_palette();
  palette.colours[7] = {10, 20, 30};
  palette.colours[8] = {40, 50, 60};
  palette.colours[9] = {70, 80, 90};
  const Imported got = import_of(dir.path("short.png"), palette, false, {3, 2});
  EXPECT_EQ(got.result.status, ImportStatus::refused);
  EXPECT_EQ(got.result.message,
            dir.path("short.png") + ": pixel (1, 1) has index 3, past the 3 colours of its PLTE");
}

// --- Repeated colours: the entry's own index where it has the colour ---

// A palette of distinct colours but for `same`, which share the colour `colour`.
Palette repeating(std::initializer_list<std::uint8_t> same, Colour colour) {
  Palette palette = test_palette();
  for (const std::uint8_t i : same) palette.colours[i] = colour;
  return palette;
}

// The pixels of a sprite drawn from `used`, with `at_1_1` at (1, 1) and `at_2_1` at (2, 1).
Bytes drawn_from(std::vector<std::uint8_t> used, std::uint8_t at_1_1, std::uint8_t at_2_1) {
  Bytes pixels(WIDTH * HEIGHT);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = used[(i * 7 + i / WIDTH) % used.size()];
  }
  pixels[WIDTH + 1] = at_1_1;
  pixels[WIDTH + 2] = at_2_1;
  return pixels;
}

std::uint64_t count_of(const Bytes& pixels, std::initializer_list<std::uint8_t> values) {
  return static_cast<std::uint64_t>(std::count_if(pixels.begin(), pixels.end(), [&](auto v) {
    return std::find(values.begin(), values.end(), v) != values.end();
  }));
}

Bytes replaced(Bytes pixels, std::uint8_t from, std::uint8_t to) {
  std::replace(pixels.begin(), pixels.end(), from, to);
  return pixels;
}

const char* const EDIT_SCRIPT = R"(
import sys
from PIL import Image
how, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(src)
colour = lambda i: tuple(im.getpalette()[3 * i:3 * i + 3])
if how == 'rgb 9 at 1,1':
    rgb = im.convert('RGB')
    rgb.putpixel((1, 1), colour(9))
    rgb.save(out)
elif how == 'rgba':
    im.convert('RGBA').save(out)
elif how == 'index 16 at 1,1':
    im.putpixel((1, 1), 16)
    im.save(out)
elif how == 'quantizer':
    # As quantizers write them: the shape's colour first, then a transparent black.
    w, h = int(sys.argv[4]), int(sys.argv[5])
    q = Image.new('P', (w, h))
    q.putpalette([20, 20, 20, 0, 0, 0])
    q.putdata([0 if (i % w + i // w) % 3 == 0 else 1 for i in range(w * h)])
    q.save(out, transparency=bytes([255, 0]))
)";

// The editors of items that moved pixels nobody edited: each picture imported into the entry
// it was exported from, and into no entry (as pack and unsheet import).
TEST(ImportRepeatedColours, AnEditedPictureKeepsTheEntrysPixels) {
  const Colour black{0, 0, 0}, dark{20, 20, 20};
  const std::string W = std::to_string(WIDTH), H = std::to_string(HEIGHT);
  const auto pil = [](const char* how) {
    return std::vector<std::string>{"/usr/bin/python3", "-c", EDIT_SCRIPT, how, "IN", "OUT"};
  };
  const std::vector<std::string> flatten = {
      "/usr/bin/convert", "IN",  "-background", "black", "-alpha", "remove",
      "-alpha",           "off", "-fill",       "black", "-draw",  "point 2,1"};
  const auto with = [](std::vector<std::string> command, std::vector<std::string> more) {
    command.insert(command.end(), more.begin(), more.end());
    return command;
  };
  struct Case {
    const char* what;
    Palette palette;
    Bytes entry;  // exported, index 0 transparent unless `opaque`
    bool opaque;
    std::vector<std::string> editor;
    Bytes into_entry;       // what the import stores into the entry
    std::string line;       // what it says, after "IMAGE: "
    Bytes into_none;        // and without an entry
    std::string none_line;  // and what it says then
  };
  const Palette fifty = repeating({50, 200}, test_palette().colours[50]);
  const Palette blacks = repeating({0, 16}, black);
  const Palette darks = repeating({0, 12}, dark);
  const auto hex = [](Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return std::string(text);
  };
  const std::string of_fifty =
      " of " + hex(fifty.colours[50]) + ", which indices 50 and 200 both have, stored as 50";
  const std::string of_black = " of #000000, which indices 0 and 16 both have, stored as 16";
  const std::string of_dark = " of #141414, which indices 0 and 12 both have, stored as 12";
  const auto pixels = [](std::uint64_t n) { return std::to_string(n) + " pixels"; };

  const Bytes sprite50 = drawn_from({0, 50, 200, 200, 3, 9}, 200, 3);
  Bytes edited50 = sprite50;
  edited50[WIDTH + 1] = 9;
  const Bytes sprite16 = drawn_from({0, 0, 0, 16, 5, 7}, 16, 5);
  Bytes edited16 = sprite16;
  edited16[WIDTH + 2] = 16;  // painted black where 5 was
  const Bytes sprite12 = drawn_from({5, 0, 12, 7}, 5, 0);
  Bytes shape;  // what the quantizer's picture is: 12 where it is opaque, else blank
  for (std::size_t i = 0; i < WIDTH * HEIGHT; ++i) {
    shape.push_back((i % WIDTH + i / WIDTH) % 3 == 0 ? 12 : 0);
  }
  // Opaque pixels where the entry holds another index than 12, 0 too: the picture has
  // transparency, so an opaque pixel is not blank.
  std::uint64_t shape_away = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) shape_away += shape[i] == 12 && sprite12[i] != 12;
  Bytes edited_opaque = sprite16;
  edited_opaque[WIDTH + 1] = 16;

  const Case cases[] = {
      {"PIL as RGB, one pixel changed", fifty, sprite50, false, pil("rgb 9 at 1,1"), edited50, "",
       replaced(edited50, 200, 50), pixels(count_of(edited50, {50, 200})) + of_fifty},
      {"convert flattened onto black, one pixel painted black", blacks, sprite16, false,
       with(flatten, {"OUT"}), edited16, "1 pixel" + of_black, replaced(edited16, 0, 16),
       pixels(count_of(edited16, {0, 16})) + of_black},
      {"the same, interlaced", blacks, sprite16, false, with(flatten, {"-interlace", "PNG", "OUT"}),
       edited16, "1 pixel" + of_black, replaced(edited16, 0, 16),
       pixels(count_of(edited16, {0, 16})) + of_black},
      {"a quantizer's PLTE: opaque 0's colour, then transparent",
       darks,
       sprite12,
       false,
       {"/usr/bin/python3", "-c", EDIT_SCRIPT, "quantizer", "IN", "OUT", W, H},
       shape,
       pixels(shape_away) + of_dark,
       shape,
       pixels(count_of(shape, {12})) + of_dark},
      {"PIL as RGBA: transparency kept", blacks, sprite16, false, pil("rgba"), sprite16, "",
       sprite16, pixels(count_of(sprite16, {16})) + of_black},
      {"an --opaque export edited in place with its whole PLTE", blacks, sprite16, true,
       pil("index 16 at 1,1"), edited_opaque, "", edited_opaque, ""},
      {"an --opaque export renumbered by convert",
       blacks,
       sprite16,
       true,
       {"/usr/bin/convert", "IN", "PNG8:OUT"},
       sprite16,
       "",
       replaced(sprite16, 0, 16),
       pixels(count_of(sprite16, {0, 16})) + of_black},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_png(dir.path("export.png"), c.entry, c.palette, c.opaque);
    const std::string out = dir.path("edited.png");
    const vek::test::RunResult made = run_tool(with_files(c.editor, dir.path("export.png"), out));
    ASSERT_EQ(made.status, 0) << c.what << ": " << made.err;
    ImportOptions options;
    options.palette = c.palette;
    for (const bool has_entry : {true, false}) {
      const std::string what = std::string(c.what) + (has_entry ? "" : ", no entry");
      ImportResult result;
      const Bytes got =
          import_both_ways(out, options, {WIDTH, HEIGHT}, result, has_entry ? &c.entry : nullptr);
      ASSERT_EQ(result.status, ImportStatus::done) << what << ": " << result.message;
      EXPECT_EQ(got, has_entry ? c.into_entry : c.into_none) << what;
      const std::string& line = has_entry ? c.line : c.none_line;
      EXPECT_EQ(repeated_colours_line("IMAGE", result.repeated),
                line.empty() ? "" : "IMAGE: " + line)
          << what;
    }
  }
}

// --- Grey pictures: a level v is the colour (v, v, v) ---

std::uint8_t level_of(std::uint8_t sample, int bits) {
  return static_cast<std::uint8_t>(sample * 255 / ((1 << bits) - 1));
}

void fill_grey(void* context, std::uint32_t y, std::uint8_t* samples) {
  const int bits = *static_cast<int*>(context);
  for (std::uint32_t x = 0; x < WIDTH; ++x) samples[x] = (x + 3 * y) % (1u << bits);
}

TEST(ImportGrey, EveryDepthWithItsTransparentLevel) {
  // A colour palette that has the grey levels at other indices than their own.
  Palette palette = test_palette();
  for (unsigned v = 0; v < 256; ++v) {
    const auto level = static_cast<std::uint8_t>(v);
    palette.colours[255 - v] = {level, level, level};
  }
  for (int bits : {1, 2, 4, 8}) {
    for (const bool trns : {false, true}) {
      TempDir dir;
      std::string error;
      ASSERT_TRUE(write_sample_png(dir.path("g.png"), {PNG_COLOR_TYPE_GRAY, bits, false, trns},
                                   WIDTH, HEIGHT, fill_grey, &bits, error))
          << error;
      Bytes in_grey, in_colour;
      for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
          const auto sample = static_cast<std::uint8_t>((x + 3 * y) % (1u << bits));
          const bool blank = trns && sample == 1;  // the sample writer's transparent grey
          const std::uint8_t level = level_of(sample, bits);
          in_grey.push_back(blank ? 0 : level);
          in_colour.push_back(blank ? 0 : static_cast<std::uint8_t>(255 - level));
        }
      }
      const std::string what = std::to_string(bits) + " bits" + (trns ? ", tRNS" : "");
      const Imported grey = import_of(dir.path("g.png"), grey_palette());
      EXPECT_EQ(grey.result.status, ImportStatus::done) << what << ": " << grey.result.message;
      EXPECT_EQ(grey.raw, in_grey) << what;
      const Imported colour = import_of(dir.path("g.png"), palette);
      EXPECT_EQ(colour.raw, in_colour) << what;
      // PIL compares a tRNS grey of 2 or 4 bits with the level widened to 8 bits, and so
      // never finds it: it is the reference for the other forms only.
      if (!trns || bits == 1 || bits == 8) {
        EXPECT_EQ(colour.raw, reference(dir, dir.path("g.png"), palette, false).pixels) << what;
      }
    }
  }
}

// --- Partial alpha ---

TEST(ImportAlpha, PartlyTransparentIsRefusedAndNearestSplitsItAt128) {
  const Palette palette = test_palette();
  const Colour c = palette.colours[9];
  for (const char* kind : {"RGBA", "P"}) {
    TempDir dir;
    const vek::test::RunResult made = python(
        R"(
import sys
from PIL import Image
kind, out, r, g, b = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
alphas = [255, 0, 128, 127, 1, 254]
if kind == 'RGBA':
    im = Image.new('RGBA', (6, 1))
    im.putdata([(r, g, b, a) for a in alphas])
    im.save(out)
else:
    im = Image.new('P', (6, 1))
    im.putpalette([r, g, b] * 6)
    im.putdata(list(range(6)))
    im.save(out, transparency=bytes(alphas))
)",
        {kind, dir.path("a.png"), std::to_string(c.red), std::to_string(c.green),
         std::to_string(c.blue)});
    ASSERT_EQ(made.status, 0) << made.err;
    const Imported strict = import_of(dir.path("a.png"), palette, false, {6, 1});
    EXPECT_EQ(strict.result.status, ImportStatus::refused) << kind;
    EXPECT_EQ(strict.result.message,
              dir.path("a.png") +
                  ": pixel (2, 0) is partly transparent (alpha 128); --nearest treats alpha "
                  "below 128 as blank")
        << kind;
    const Imported nearest = import_of(dir.path("a.png"), palette, true, {6, 1});
    EXPECT_EQ(nearest.result.status, ImportStatus::done) << kind << nearest.result.message;
    EXPECT_EQ(nearest.raw, Bytes({9, 0, 9, 0, 0, 9})) << kind;
    EXPECT_EQ(nearest.result.nearest.pixels, 0u) << kind << ": every colour was in the palette";
  }
}

// --- The nearest colour ---

// Colours near palette entries, each nearest to one entry by a clear margin (the script keeps
// only those), with exact colours, blanks and half-transparent pixels among them.
TEST(ImportNearest, MatchesACielabReferenceAndSaysWhatItDid) {
  for (const bool indexed : {false, true}) {
    TempDir dir;
    Palette palette = palette_with_repeats();
    const std::string path = dir.path("near.png");
    write_file(dir.path("pal"), rgb_triples(palette));
    const vek::test::RunResult made = python(
        R"(
import sys, random
from PIL import Image
out, pal, w, h, indexed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == '1'
p = open(pal, 'rb').read()
random.seed(7)
near = []
while len(near) < 7:
    base = random.randrange(1, 256)
    c = tuple(min(255, max(0, p[3 * base + k] + random.randint(-6, 6))) for k in range(3))
    near.append(c)
exact = [tuple(p[3 * i:3 * i + 3]) for i in (3, 12, 40, 200)]
pixels = []
for i in range(w * h):
    k = (i * 5 + i // w) % 14
    if k < 7:
        pixels.append(near[k] + (255 if k != 6 else 200,))
    elif k < 11:
        pixels.append(exact[k - 7] + (255,))
    elif k < 13:
        pixels.append((1, 2, 3, 0 if k == 11 else 100))
    else:
        pixels.append((0, 0, 0, 255))
im = Image.new('RGBA', (w, h))
im.putdata(pixels)
if indexed:
    im = im.quantize(colors=64, method=Image.Quantize.FASTOCTREE)
im.save(out)
)",
        {path, dir.path("pal"), std::to_string(WIDTH), std::to_string(HEIGHT),
         indexed ? "1" : "0"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Reference expected = reference(dir, path, palette, true);
    ASSERT_FALSE(expected.pixels.empty()) << expected.err;
    const Imported got = import_of(path, palette, true);
    EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
    EXPECT_EQ(got.raw, expected.pixels) << "indexed " << indexed;
    std::istringstream words(expected.summary);
    std::uint64_t pixels = 0, colours = 0;
    double largest = 0;
    words >> pixels >> colours >> largest;
    EXPECT_GT(pixels, 0u);
    EXPECT_EQ(got.result.nearest.pixels, pixels);
    EXPECT_EQ(got.result.nearest.colours, colours);
    EXPECT_NEAR(got.result.nearest.largest, largest, 1e-3);

    // Without --nearest the first such pixel is refused, naming the palette.
    const Imported strict = import_of(path, palette);
    EXPECT_EQ(strict.result.status, ImportStatus::refused);
    EXPECT_NE(strict.result.message.find(", which is not in the palette repeats"),
              std::string::npos)
        << strict.result.message;
  }
}

// Ties go to the lower index, and index 0 is never taken for an opaque pixel even when its
// colour is the nearest.
TEST(ImportNearest, TiesGoToTheLowerIndexAndNeverToZero) {
  Palette palette;  // all green but for these: green is further from near-white than red
  palette.colours.fill({0, 255, 0});
  palette.colours[0] = {250, 250, 250};
  palette.colours[5] = {255, 0, 0};
  palette.colours[6] = {255, 0, 0};
  palette.colours[9] = {0, 0, 255};
  TempDir dir;
  ASSERT_EQ(python(R"(
import sys
from PIL import Image
im = Image.new('RGB', (3, 1))
im.putdata([(250, 5, 5), (251, 251, 251), (250, 250, 250)])
im.save(sys.argv[1])
)",
                   {dir.path("t.png")})
                .status,
            0);
  const Imported got = import_of(dir.path("t.png"), palette, true, {3, 1});
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  EXPECT_EQ(got.raw, Bytes({5, 5, 0})) << "near-white takes red over blank; white itself is 0's";
  EXPECT_EQ(got.raw, reference(dir, dir.path("t.png"), palette, true).pixels);
  EXPECT_EQ(
      nearest_summary_line("t.png", got.result.nearest),
      "t.png: 2 pixels of 2 colours mapped to their nearest palette colour (largest "
      "difference ΔE " +
          [&] {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", got.result.nearest.largest);
            return std::string(text);
          }() +
          ")");
}

// --- Formats told by their signature ---

TEST(ImportFormats, CommonKindsAreRefusedByName) {
  TempDir dir;
  const Bytes pixels = sprite_pixels();
  write_file(dir.path("src.gray"), pixels);
  const struct {
    const char* tool_name;  // what convert writes
    const char* kind;
  } kinds[] = {{"x.bmp", "a BMP image"},  {"x.gif", "a GIF image"},   {"x.jpg", "a JPEG image"},
               {"x.tif", "a TIFF image"}, {"x.webp", "a WebP image"}, {"x.pgm", nullptr},
               {"x.png", nullptr}};
  for (const auto& k : kinds) {
    const std::string made = dir.path(k.tool_name);
    ASSERT_EQ(
        run_tool({"/usr/bin/convert", "-size", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT),
                  "-depth", "8", "gray:" + dir.path("src.gray"), made})
            .status,
        0)
        << k.tool_name;
    // Under any name: the signature decides.
    const std::string renamed = dir.path(std::string(k.tool_name) + ".raw");
    write_file(renamed, read_file(made));
    for (const std::string& path : {made, renamed}) {
      const Imported got = import_of(path, grey_palette());
      if (k.kind == nullptr) {
        EXPECT_EQ(got.result.status, ImportStatus::done) << path << ": " << got.result.message;
        EXPECT_EQ(got.raw, pixels) << path;
      } else {
        EXPECT_EQ(got.result.status, ImportStatus::refused) << path;
        EXPECT_EQ(got.result.message,
                  path + ": " + k.kind + "; vek reads PNG, PGM (P5) and RAW (--format raw)");
        EXPECT_TRUE(got.raw.empty()) << path;
      }
    }
  }
}

TEST(ImportFormats, AVekFileByNameOrByIdentityIsNoImage) {
  TempDir dir;
  const Bytes bytes = vek::test::counting(WIDTH * HEIGHT);
  write_file(dir.path("a.vek"), bytes);
  write_file(dir.path("f.raw"), bytes);
  const std::string vek_message = "; vek reads PNG, PGM (P5) and RAW (--format raw)";
  ImportOptions options;
  options.format = ImageFormat::raw;
  vek::File raw = vek::test::memory_file();
  ImportResult got = import_image(dir.path("a.vek"), options, {WIDTH, HEIGHT}, raw);
  EXPECT_EQ(got.status, ImportStatus::refused);
  EXPECT_EQ(got.message, dir.path("a.vek") + ": a VEK file" + vek_message);

  // The file being written, under another name (a link), is refused too; another is not.
  ASSERT_EQ(::link(dir.path("f.raw").c_str(), dir.path("same.raw").c_str()), 0);
  const vek::File file = vek::File::open_for_reading(dir.path("f.raw").c_str());
  options.vek_file = &file;
  got = import_image(dir.path("same.raw"), options, {WIDTH, HEIGHT}, raw);
  EXPECT_EQ(got.status, ImportStatus::refused);
  EXPECT_EQ(got.message, dir.path("same.raw") + ": a VEK file" + vek_message);
  write_file(dir.path("other.raw"), bytes);
  got = import_image(dir.path("other.raw"), options, {WIDTH, HEIGHT}, raw);
  EXPECT_EQ(got.status, ImportStatus::done) << got.message;
  EXPECT_EQ(vek::test::contents(raw), bytes);
}

}  // namespace
}  // namespace image::test
