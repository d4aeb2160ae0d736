// vek put, import and pack on palettes that repeat colours, index 0's too, end to end: an
// exported picture edited by PIL or ImageMagick keeps the indices of the pixels nobody edited,
// an opaque pixel is not made blank, the line that says where a repeated colour took the lowest
// index; and the refusals of a picture that cannot go in, each leaving the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "put_pack_runs.h"

namespace vek::test {
namespace {

constexpr unsigned W = 32, H = 24;

// A palette of distinct colours but for `same`, which share `colour`.
image::Palette repeating(std::initializer_list<std::uint8_t> same, image::Colour colour) {
  image::Palette palette = image::test::test_palette();
  for (const std::uint8_t i : same) palette.colours[i] = colour;
  return palette;
}

// A sprite drawn from `used`, and `at_1_1` at (1, 1).
Bytes drawn_from(const std::vector<std::uint8_t>& used, std::uint8_t at_1_1) {
  Bytes pixels(W * H);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = used[(i * 7 + i / W) % used.size()];
  }
  pixels[W + 1] = at_1_1;
  return pixels;
}

Bytes replaced(Bytes pixels, std::uint8_t from, std::uint8_t to) {
  std::replace(pixels.begin(), pixels.end(), from, to);
  return pixels;
}

std::size_t count_of(const Bytes& pixels, std::uint8_t value) {
  return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), value));
}

std::string hex(image::Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// The editors' runs on the exported picture, IN, written to OUT.
const char* const EDIT = R"(
import sys
from PIL import Image
how, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(src)
if how == 'rgb, 9 at 1,1':
    rgb = im.convert('RGB')
    rgb.putpixel((1, 1), tuple(im.getpalette()[27:30]))
    rgb.save(out)
elif how == 'rgb, one colour not in the palette':
    rgb = im.convert('RGB')
    for x in range(5):
        rgb.putpixel((x + 3, 2), (1, 2, 3) if x % 2 else (4, 5, 6))
    rgb.save(out)
elif how == '16 bits':
    im.convert('L').convert('I').save(out)
elif how == 'quantizer':
    # As quantizers write them: the shape's colour first, then a transparent black.
    w, h = im.size
    q = Image.new('P', (w, h))
    q.putpalette([20, 20, 20, 0, 0, 0])
    q.putdata([0 if (i % w + i // w) % 3 == 0 else 1 for i in range(w * h)])
    q.save(out, transparency=bytes([255, 0]))
)";

std::vector<std::string> pil(const char* how) {
  return {"/usr/bin/python3", "-c", EDIT, how, "IN", "OUT"};
}

const std::vector<std::string> FLATTEN = {"/usr/bin/convert", "IN",     "-background", "black",
                                          "-alpha",           "remove", "-alpha",      "off"};

std::vector<std::string> with(std::vector<std::string> command,
                              const std::vector<std::string>& more) {
  command.insert(command.end(), more.begin(), more.end());
  return command;
}

struct Case {
  const char* what;
  image::Palette palette;           // given to export, which records it in vek.json
  Bytes entry;                      // entry 1, exported as out/00001.png
  std::vector<std::string> editor;  // run on out/00001.png, which it replaces
  std::string command;              // put, import or pack
  int status;
  std::string out;  // what the command prints
  std::string err;  // after "vek: " and the picture's name; empty for nothing
  Bytes after;      // entry 1 afterwards (of the file pack makes); empty: the file is unchanged
};

class RepeatedColours : public testing::Test {
 protected:
  RunResult vek_run(const std::vector<std::string>& args) {
    restore_wrapper();  // the editors' runs drop the wrapper (valgrind); vek runs under it
    return run_vek({}, args);
  }

  // Exports the file to `out` with `palette`, then lets the editor change entry 1's picture.
  void export_and_edit(const Case& c, const std::string& vek, const Bytes& file) {
    write_file(vek, file);
    write_file(dir.path("game.pal"), image::test::rgb_triples(c.palette));
    const bool grey = c.palette.name == "grey";
    const RunResult exported =
        vek_run({"export", vek, out, "--palette", grey ? "grey" : dir.path("game.pal")});
    ASSERT_EQ(exported.status, 0) << c.what << ": " << exported.err;
    std::vector<std::string> editor = c.editor;
    for (std::string& word : editor) {
      if (word == "IN") word = picture;
      if (word == "OUT") word = dir.path("edited.png");
    }
    const RunResult edited = image::test::run_tool(editor);
    ASSERT_EQ(edited.status, 0) << c.what << ": " << edited.err;
    std::filesystem::rename(dir.path("edited.png"), picture);
  }

  TempDir dir;
  const std::string out = dir.path("out");
  const std::string picture = out + "/00001.png";
};

TEST_F(RepeatedColours, EditedPicturesKeepTheEntrysPixelsAndRefusalsLeaveTheFile) {
  const image::Palette fifty = repeating({50, 200}, image::test::test_palette().colours[50]);
  const image::Palette blacks = repeating({0, 16}, {0, 0, 0});
  const image::Palette darks = repeating({0, 12}, {20, 20, 20});
  const std::string of_fifty =
      " of " + hex(fifty.colours[50]) + ", which indices 50 and 200 both have, stored as 50";
  const std::string of_black = " of #000000, which indices 0 and 16 both have, stored as 16";

  // Item 5: 64 pixels of 200, which has 50's colour; PIL saves the picture as RGB.
  Bytes sprite50 = drawn_from({0, 0, 50, 3, 9, 7}, 3);
  for (std::size_t i = 0; i < 64; ++i) sprite50[(i * 11) % (W * H)] = 200;
  sprite50[W + 1] = 3;
  Bytes edited50 = sprite50;
  edited50[W + 1] = 9;
  const std::string fifties =
      std::to_string(count_of(edited50, 50) + count_of(edited50, 200)) + " pixels" + of_fifty;
  // Item 5: 16 has 0's colour; ImageMagick flattens the blank background onto black.
  const Bytes sprite16 = drawn_from({0, 0, 0, 16, 5, 7}, 5);
  Bytes painted16 = sprite16;
  painted16[W + 1] = 16;
  const std::string blacks_all =
      std::to_string(count_of(painted16, 0) + count_of(painted16, 16)) + " pixels" + of_black;
  // Item 6: 12 has 0's colour; a quantizer's picture of opaque 0 and transparent 1.
  const Bytes sprite12 = drawn_from({5, 0, 12, 7}, 5);
  Bytes shape;
  std::size_t shape_away = 0;  // its opaque pixels over anything but 12 in the entry
  for (std::size_t i = 0; i < W * H; ++i) {
    shape.push_back((i % W + i / W) % 3 == 0 ? 12 : 0);
    shape_away += shape[i] == 12 && sprite12[i] != 12;
  }
  const std::string five =
      "; 5 pixels of 2 colours are not in it; --nearest maps them to the "
      "nearest palette colour";
  const std::string missing = ": pixel (3, 2) is #040506, which is not in the palette " + out +
                              "/palette.pal (recorded in " + out + "/vek.json)" + five;

  const Case cases[] = {
      {"PIL as RGB, one pixel changed: put", fifty, sprite50, pil("rgb, 9 at 1,1"), "put", 0, "",
       "", edited50},
      {"PIL as RGB, one pixel changed: import", fifty, sprite50, pil("rgb, 9 at 1,1"), "import", 0,
       "1 entry changed (0 grown), 2 unchanged\n", "", edited50},
      {"PIL as RGB, one pixel changed: pack", fifty, sprite50, pil("rgb, 9 at 1,1"), "pack", 0, "",
       ": " + fifties, replaced(edited50, 200, 50)},
      {"convert flattened onto black: import", blacks, sprite16, with(FLATTEN, {"OUT"}), "import",
       0, "0 entries changed (0 grown), 3 unchanged\n", "", sprite16},
      {"convert flattened, one pixel painted black: import", blacks, sprite16,
       with(FLATTEN, {"-fill", "black", "-draw", "point 1,1", "OUT"}), "import", 0,
       "1 entry changed (0 grown), 2 unchanged\n", ": 1 pixel" + of_black, painted16},
      {"convert flattened, one pixel painted black: pack", blacks, sprite16,
       with(FLATTEN, {"-fill", "black", "-draw", "point 1,1", "OUT"}), "pack", 0, "",
       ": " + blacks_all, replaced(painted16, 0, 16)},
      {"a quantizer's PLTE: put", darks, sprite12, pil("quantizer"), "put", 0, "",
       ": " + std::to_string(shape_away) +
           " pixels of #141414, which indices 0 and 12 both have, stored as 12",
       shape},
      {"a colour not in the palette: put",
       fifty,
       sprite50,
       pil("rgb, one colour not in the palette"),
       "put",
       1,
       "",
       missing,
       {}},
      {"a colour not in the palette: import",
       fifty,
       sprite50,
       pil("rgb, one colour not in the palette"),
       "import",
       1,
       "",
       missing,
       {}},
      {"a colour not in the grey palette recorded: import",
       image::grey_palette(),
       sprite50,
       pil("rgb, one colour not in the palette"),
       "import",
       1,
       "",
       ": pixel (3, 2) is #040506, which is not in the palette grey (recorded in " + out +
           "/vek.json)" + five,
       {}},
      {"16 bits per channel: put",
       fifty,
       sprite50,
       pil("16 bits"),
       "put",
       1,
       "",
       ": has 16 bits per channel; save it with 8 bits per channel (ImageMagick: -depth 8)",
       {}},
  };
  for (const Case& c : cases) {
    const std::string vek = dir.path("game.vek");
    const std::vector<Bytes> images = {drawn_from({0, 3, 4}, 4), c.entry, drawn_from({7, 0, 8}, 8)};
    const Bytes file = canonical_file(W, H, images).bytes();
    export_and_edit(c, vek, file);
    if (HasFatalFailure()) return;
    const std::string made = dir.path("made.vek");
    const RunResult r = c.command == "put"      ? vek_run({"put", vek, "1", picture})
                        : c.command == "import" ? vek_run({"import", out, vek})
                                                : vek_run({"pack", out, made});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err.empty() ? "" : "vek: " + picture + c.err + "\n") << c.what;
    if (c.after.empty()) {
      EXPECT_EQ(read_file(vek), file) << c.what << ": the file is left byte for byte";
    } else {
      EXPECT_EQ(grabbed(c.command == "pack" ? made : vek, 1, dir), c.after) << c.what;
    }
    std::filesystem::remove_all(out);
    std::filesystem::remove(made);
  }
}

// unsheet has no entry to keep the pixels of: a sheet saved as RGB gives each repeated colour
// its lowest index other than 0, and says so of the sheet.
TEST_F(RepeatedColours, UnsheetOfAnRgbSheetSaysWhereTheColoursWent) {
  const image::Palette fifty = repeating({50, 200}, image::test::test_palette().colours[50]);
  write_file(dir.path("game.pal"), image::test::rgb_triples(fifty));
  const std::vector<Bytes> images = {drawn_from({0, 50, 200, 3}, 200), drawn_from({7, 200}, 7)};
  const std::string vek = dir.path("game.vek");
  write_file(vek, canonical_file(W, H, images).bytes());
  const std::string sheet = dir.path("sheet.png"), layout = dir.path("layout.json");
  const RunResult made =
      vek_run({"sheet", vek, sheet, "--palette", dir.path("game.pal"), "--json"});
  ASSERT_EQ(made.status, 0) << made.err;
  write_file(layout, Bytes(made.out.begin(), made.out.end()));
  const RunResult rgb = image::test::python(
      "import sys\nfrom PIL import "
      "Image\nImage.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\n",
      {sheet, dir.path("rgb.png")});
  ASSERT_EQ(rgb.status, 0) << rgb.err;
  const RunResult cut = vek_run(
      {"unsheet", dir.path("rgb.png"), out, "--layout", layout, "--palette", dir.path("game.pal")});
  EXPECT_EQ(cut.status, 0) << cut.err;
  std::size_t pixels = 0;
  for (const Bytes& image : images) pixels += count_of(image, 50) + count_of(image, 200);
  EXPECT_EQ(cut.err, "vek: " + dir.path("rgb.png") + ": " + std::to_string(pixels) + " pixels of " +
                         hex(fifty.colours[50]) +
                         ", which indices 50 and 200 both have, stored as 50\n");
  ASSERT_EQ(vek_run({"pack", out, dir.path("back.vek")}).status, 0);
  for (unsigned i = 0; i < images.size(); ++i) {
    EXPECT_EQ(grabbed(dir.path("back.vek"), i, dir), replaced(images[i], 200, 50)) << i;
  }
}

}  // namespace
}  // namespace vek::test
