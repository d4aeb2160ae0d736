// vek unsheet: a sheet cut back into an export folder, as it was and after an edit in PIL,
// made back into a file by vek pack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image_test_support.h"
#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Small enough to work out sheet sizes by hand: five entries lie in a 3 x 2 grid, its last cell
// empty, with one pixel between cells. At scale 1 the sheet is 3 * 7 + 2 = 23 by 2 * 5 + 1 = 11
// pixels, at scale 2 it is 44 by 21, the figures the refusal test expects.
constexpr unsigned W = 7, H = 5, ENTRIES = 5;

// Gives each test its own directory with a VEK file of known images. The sheet, folder and back
// paths are only names at first: nothing is there until a command writes it, so a test can ask
// whether a refused run made the folder.
class VekUnsheet : public testing::Test {
 protected:
  VekUnsheet() { write_file(vek, canonical_file(W, H, images).bytes()); }

  RunResult vek_run(std::vector<std::string> args) {
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // What grab_vek takes out of entry `index` of `file`.
  Bytes grabbed(const std::string& file, unsigned index) {
    const std::string raw = dir.path("entry.raw");
    const RunResult r = run({grab_vek_path(), file, std::to_string(index), raw});
    // ASSERT needs a function returning void, so a failed grab is only noted here and the read
    // goes on.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(raw);
  }

  // Declared first because the paths below are built from it: members are initialised in this
  // order, all before the constructor body writes the file.
  TempDir dir;
  std::vector<Bytes> images = sample_images(W, H, ENTRIES, 30);
  const std::string vek = dir.path("in.vek");
  const std::string sheet = dir.path("sheet.png");
  const std::string folder = dir.path("folder");
  const std::string back = dir.path("back.vek");
};

TEST_F(VekUnsheet, ASheetCutBackPacksIntoTheSameEntries) {
  for (const std::vector<std::string>& look : {std::vector<std::string>{},
                                               {"--labels", "--scale", "3", "--grid", "#ffffff"},
                                               {"--columns", "1", "--scale", "2", "--opaque"}}) {
    SCOPED_TRACE(testing::PrintToString(look));
    std::vector<std::string> args = {"sheet", vek, sheet, "--force"};
    args.insert(args.end(), look.begin(), look.end());
    ASSERT_EQ(vek_run(args).status, 0);
    const RunResult cut = vek_run({"unsheet", sheet, folder, "--force"});
    EXPECT_EQ(cut.out + cut.err, "");
    ASSERT_EQ(cut.status, 0);
    for (unsigned i = 0; i < ENTRIES; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "/%05u.png", i);
      const image::test::PilView pil = image::test::read_with_pil(folder + name, dir);
      EXPECT_EQ(pil.mode, "P");
      EXPECT_TRUE(pil.pixels == images[i]) << i;
    }
    const RunResult packed = vek_run({"pack", folder, back});
    ASSERT_EQ(packed.status, 0) << packed.err;
    for (unsigned i = 0; i < ENTRIES; ++i) EXPECT_TRUE(grabbed(back, i) == images[i]) << i;
    // The same header bytes, since the sheet recorded them.
    const Bytes made = read_file(back), original = read_file(vek);
    ASSERT_GE(made.size(), 12u);
    EXPECT_TRUE(std::equal(made.begin(), made.begin() + 12, original.begin()));
  }
}

TEST_F(VekUnsheet, AnEditInPilComesBackWithTheLayoutSheetPrinted) {
  // With --json the layout goes to standard output. The test saves it, because the copy inside the
  // sheet is lost when PIL saves the edit.
  const RunResult made = vek_run({"sheet", vek, sheet, "--scale", "2", "--labels", "--json"});
  ASSERT_EQ(made.status, 0);
  const std::string layout = dir.path("layout.json");
  write_file(layout, Bytes(made.out.begin(), made.out.end()));
  // Entry 4 (column 1 of band 1 in a 3-column grid of 14 x 16 cells), its pixel (2, 1) made
  // 77: the 2 × 2 block at x 15 + 4, y 17 + 6 + 2. PIL saves no text chunk it was not given.
  const RunResult edit = image::test::python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
for dx in range(2):
    for dy in range(2):
        im.putpixel((15 + 4 + dx, 17 + 6 + 2 + dy), 77)
im.save(sys.argv[1])
)",
                                             {sheet});
  ASSERT_EQ(edit.status, 0) << edit.err;

  const RunResult unrecorded = vek_run({"unsheet", sheet, folder});
  EXPECT_EQ(unrecorded.err, "vek: " + sheet +
                                ": holds no layout (vek sheet records one); give the one sheet "
                                "--json printed with --layout\n");
  EXPECT_EQ(unrecorded.status, 1);
  EXPECT_FALSE(exists(folder));

  const RunResult cut = vek_run({"unsheet", sheet, folder, "--layout", layout});
  ASSERT_EQ(cut.status, 0) << cut.err;
  ASSERT_EQ(vek_run({"pack", folder, back}).status, 0);
  // The edit filled a whole 2 x 2 block, which at scale 2 is one pixel: row 1, column 2, so index
  // 1 * 7 + 2 = 9.
  images[4][1 * W + 2] = 77;
  for (unsigned i = 0; i < ENTRIES; ++i) EXPECT_TRUE(grabbed(back, i) == images[i]) << i;

  // import puts the one changed entry back into the file in place.
  const RunResult imported = vek_run({"import", folder, vek});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // rfind from position 0 can match only at the start, so the output must begin with a count of 1:
  // the four entries that did not change are not counted.
  EXPECT_EQ(imported.out.rfind("1 ", 0), 0u) << imported.out;
  for (unsigned i = 0; i < ENTRIES; ++i) EXPECT_TRUE(grabbed(vek, i) == images[i]) << i;
}

// A sheet in a palette of 256 different colours, edited in ImageMagick and in PIL: entry 4's
// pixel (2, 1), at (10, 7) on the sheet of 3 columns, painted in colour 77. ImageMagick moves
// the record after the image data and cuts the PLTE down to the colours used, in an order of
// its own; PIL renumbers it when asked, and keeps no text chunk unless given it. The pixels
// come back by colour whatever the PLTE became.
TEST_F(VekUnsheet, AnEditorsPaletteIsMappedBackByColour) {
  const std::string palette = dir.path("game.pal");
  write_file(palette, image::test::rgb_triples(image::test::test_palette()));
  const image::Colour paint = image::test::test_palette().colours[77];
  const std::string rgb = "rgb(" + std::to_string(paint.red) + "," + std::to_string(paint.green) +
                          "," + std::to_string(paint.blue) + ")";
  ASSERT_NE(images[4][W + 2], 77);
  const RunResult made = vek_run({"sheet", vek, sheet, "--palette", palette, "--json"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string layout = dir.path("layout.json");
  write_file(layout, Bytes(made.out.begin(), made.out.end()));
  const std::string edited = dir.path("edited.png");
  const std::vector<std::string> magick = {"/usr/bin/convert", sheet, "-fill", rgb, "-draw",
                                           "point 10,7",       edited};
  // PIL's renumbering: index i becomes 255 - i, transparency and all.
  const std::string renumber = R"(
import sys
from PIL import Image, PngImagePlugin
im = Image.open(sys.argv[1])
text = im.text['vek sheet']
out = im.remap_palette(list(range(255, -1, -1)))
out.putpixel((10, 7), 255 - 77)
info = PngImagePlugin.PngInfo()
if sys.argv[3] == 'keep':
    info.add_text('vek sheet', text)
out.save(sys.argv[2], pnginfo=info, transparency=out.info.get('transparency'))
)";
  const struct {
    const char* name;
    bool magick;
    bool text_kept;                 // for PIL
    std::vector<std::string> more;  // unsheet's options
  } cases[] = {
      {"ImageMagick", true, true, {}},
      {"ImageMagick, the layout given", true, true, {"--layout", layout}},
      {"PIL renumbering", false, true, {}},
      {"PIL renumbering, dropping the record",
       false,
       false,
       {"--layout", layout, "--palette", palette}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult edit =
        c.magick ? image::test::run_tool(magick)
                 : image::test::python(renumber, {sheet, edited, c.text_kept ? "keep" : "drop"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    const image::test::PilView pil = image::test::read_with_pil(edited, dir);
    ASSERT_EQ(pil.mode, "P");
    EXPECT_NE(pil.palette, image::test::rgb_triples(image::test::test_palette()));

    std::vector<std::string> args = {"unsheet", edited, folder, "--force"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunResult cut = vek_run(args);
    EXPECT_EQ(cut.out + cut.err, "");
    ASSERT_EQ(cut.status, 0);
    // The folder's palette is the one the sheet was drawn with, or the one given.
    const bool given = c.more.size() == 4;
    if (!given) {
      const image::test::PilView own = image::test::read_with_pil(folder + "/palette.png", dir);
      EXPECT_EQ(own.palette, image::test::rgb_triples(image::test::test_palette()));
    }
    EXPECT_EQ(exists(folder + "/palette.pal"), given);
    const RunResult packed = vek_run({"pack", folder, back});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<Bytes> expected = images;
    expected[4][W + 2] = 77;
    for (unsigned i = 0; i < ENTRIES; ++i) EXPECT_TRUE(grabbed(back, i) == expected[i]) << i;
    // import changes that one entry.
    const std::string file = dir.path("file.vek");
    write_file(file, read_file(vek));
    const RunResult imported = vek_run({"import", folder, file});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out.rfind("1 ", 0), 0u) << imported.out;
    std::filesystem::remove_all(folder);
  }
}

TEST_F(VekUnsheet, RefusesWhatItCannotCutAndWritesNothing) {
  ASSERT_EQ(vek_run({"sheet", vek, sheet}).status, 0);
  const std::string layout = dir.path("layout.json"), other = dir.path("other.png");
  // Valid JSON with no members, so what is refused is the missing entry count and not the syntax.
  write_file(layout, bytes({'{', '}'}));
  ASSERT_EQ(vek_run({"sheet", vek, other, "--scale", "2"}).status, 0);
  const std::string wrong = dir.path("wrong.json");
  {
    // Only the printed layout is wanted. It is a true one, but of a sheet at scale 2, so it asks
    // for 3 * 14 + 2 = 44 by 2 * 10 + 1 = 21 pixels where the sheet has 23 by 11.
    const RunResult r = vek_run({"sheet", vek, dir.path("x.png"), "--scale", "2", "--json"});
    write_file(wrong, Bytes(r.out.begin(), r.out.end()));
  }
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"unsheet", sheet, folder, "--layout", layout},
       "vek: " + layout + ": the layout's \"entries\" must be a whole number from 1 to 65535\n"},
      {{"unsheet", sheet, folder, "--layout", dir.path("none.json")},
       "vek: " + dir.path("none.json") + ": cannot read: No such file or directory\n"},
      {{"unsheet", sheet, folder, "--layout", wrong},
       "vek: " + sheet + ": is 23 x 11 pixels; its layout makes it 44 x 21\n"},
      {{"unsheet", vek, folder}, "vek: " + vek + ": "},
  };
  for (const auto& c : cases) {
    const RunResult r = vek_run(c.args);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(folder));
  }
  // The same sheet is cut once no wrong layout is given, so the layouts caused those refusals.
  // This also fills the folder that the next run must not write over.
  ASSERT_EQ(vek_run({"unsheet", sheet, folder}).status, 0);
  const RunResult again = vek_run({"unsheet", other, folder});
  EXPECT_EQ(again.err, "vek: " + folder + "/00000.png: already exists; --force writes over it\n");
  EXPECT_EQ(again.status, 1);
}

// A folder unsheet made, its every input given to pack as OUT, by its name or another: as cp
// refuses to copy a file onto itself, pack refuses and changes nothing.
TEST_F(VekUnsheet, PackRefusesToWriteOverItsOwnInputs) {
  ASSERT_EQ(vek_run({"sheet", vek, sheet}).status, 0);
  ASSERT_EQ(vek_run({"unsheet", sheet, folder}).status, 0);
  const std::string manifest = folder + "/vek.json", link = dir.path("link.png");
  ASSERT_EQ(::symlink((folder + "/00003.png").c_str(), link.c_str()), 0);
  const std::string hard = dir.path("hard.json");
  // A hard link has no target to follow: its path resolves to itself, so only the identity of the
  // file shows that it is the manifest.
  ASSERT_EQ(::link(manifest.c_str(), hard.c_str()), 0);
  const std::string tail = "; pack cannot write over its own input\n";
  const struct {
    std::string out;
    std::string what;
  } cases[] = {
      {manifest, "the manifest pack reads"},
      {hard, "the manifest pack reads"},
      {folder + "/../folder/vek.json", "the manifest pack reads"},
      {folder + "/00001.png", "the image of entry 1 in " + manifest},
      {link, "the image of entry 3 in " + manifest},
      {folder + "/palette.png", "the palette " + manifest + " names"},
  };
  for (const auto& c : cases) {
    const Bytes before = read_file(c.out);
    const RunResult r = vek_run({"pack", folder, c.out});
    EXPECT_EQ(r.err, "vek: " + c.out + ": is " + c.what + tail);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(c.out) == before) << c.out;
  }
  const std::string gone = dir.path("no/such");
  const RunResult missing = vek_run({"pack", folder, gone + "/out.vek"});
  EXPECT_EQ(missing.err, "vek: " + gone + "/out.vek: the directory " + gone + " does not exist\n");
  EXPECT_EQ(missing.status, 1);
  // A new path is accepted, and the folder still packs after all the refusals.
  EXPECT_EQ(vek_run({"pack", folder, back}).status, 0);
}

}  // namespace
}  // namespace vek::test
