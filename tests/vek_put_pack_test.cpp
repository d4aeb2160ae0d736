// vek put and vek pack on their main paths, through the programs people use: entries exported,
// edited with PIL and ImageMagick, put back and taken out again with grab_vek; files exported
// and packed again, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "put_pack_runs.h"

namespace vek::test {
namespace {

// Runs vek put and vek pack on a small file written anew for each test, and judges them by exit
// status, messages and the bytes on disk. The put tests export pictures or make their own, put
// them in, and read the result back with grab(), which does not go through vek's own export. The
// pack tests get a folder from vek export or build one by hand, then compare the packed file with
// the bytes it should have. Both suites use one fixture, in whose file entry 3 shares entry 1's
// place, so a change to one of the two can show in the other.
constexpr unsigned W = 32, H = 24;

// Four canonical entries laid out compactly, entry 3 sharing entry 1's place.
SampleFile compact(unsigned width, unsigned height) {
  SampleFile c;
  c.images = sample_images(width, height, 3, 20);
  // Built while `images` holds three pictures, so three entries are stored. The slot and the
  // picture of entry 3 are added afterwards by hand, which makes it point at entry 1's bytes.
  VekFile f = canonical_file(width, height, c.images);
  // Neither field is zero, which is what pack writes when a manifest does not give them. An export
  // or a pack that lost them would fail the comparison of whole files.
  f.magic = {'P', 'I', 'C', 'S'};
  f.tail = {0x12, 0x34};
  f.slots.push_back(f.slots[1]);
  c.images.push_back(c.images[1]);
  c.file = f.bytes();
  return c;
}

// The members are initialised in the order they stand, the folder before the paths made from it,
// and the constructor's body then writes the file. Each test gets a new fixture and so a fresh
// folder.
class PutCommand : public testing::Test {
 protected:
  PutCommand() { write_file(vek, data.file); }

  RunResult vek_run(const std::vector<std::string>& args) {
    // The image tools' runs drop the wrapper (valgrind); vek itself runs under it again.
    restore_wrapper();
    return run_vek({}, args);
  }

  // Reading back by another route than vek export means that an error shared by vek's reader and
  // writer cannot cancel itself out.
  Bytes grab(unsigned entry) { return grabbed(vek, entry, dir); }

  // Exports the file as PNG images and gives the path of entry `entry`'s image.
  std::string exported(unsigned entry) {
    // Without --force export refuses to write over images, so this works once in a test. ASSERT_
    // cannot be used in a function that returns a value, so after a failed export the path is
    // still returned.
    const RunResult r = vek_run({"export", vek, out});
    EXPECT_EQ(r.status, 0) << r.err;
    // Entry 2 gives "/00002.png", 10 characters and the closing zero. Do not ask for entry 3: its
    // picture is exported as 00001.png, under the entry whose place it shares.
    char name[16];
    std::snprintf(name, sizeof name, "/%05u.png", entry);
    return out + name;
  }

  TempDir dir;
  const SampleFile data = compact(W, H);
  const std::string vek = dir.path("pics.vek");
  const std::string out = dir.path("out");
};

// The pixels drawn in the edits below: inside the visible runs, so that the encoding fits.
Bytes edited(Bytes image) {
  // These points and values must match those in the Python script and the ImageMagick command
  // below. Point (10, 5) is byte 5 * 32 + 10 = 170; the sum uses W, so it suits only pictures of
  // that width.
  for (const auto& [x, y, value] : {std::tuple{10, 5, 200}, {11, 5, 3}, {12, 9, 77}}) {
    image[y * W + x] = static_cast<std::uint8_t>(value);
  }
  return image;
}

// Takes the image to read, the image to write and the mode wanted. In an indexed or grey image the
// value goes in as it is, otherwise as three equal parts. Converting after drawing gives both
// variants the same picture, and the printed mode lets the caller confirm what was saved.
const char* const DRAW_WITH_PIL = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
for x, y, value in ((10, 5, 200), (11, 5, 3), (12, 9, 77)):
    im.putpixel((x, y), value if im.mode in ('P', 'L') else (value, value, value))
if sys.argv[3] == 'RGB':
    im = im.convert('RGB')
im.save(sys.argv[2])
print(im.mode)
)";

TEST_F(PutCommand, AnEntryEditedWithPilComesBackAsDrawn) {
  const std::string png = exported(2);
  for (const std::string mode : {"P", "RGB"}) {
    // Puts the first state back, so that the RGB round cannot pass on what the P round wrote.
    write_file(vek, data.file);
    const std::string edit = dir.path("edit-" + mode + ".png");
    const RunResult pil = image::test::python(DRAW_WITH_PIL, {png, edit, mode});
    ASSERT_EQ(pil.status, 0) << pil.err;
    ASSERT_EQ(pil.out, mode + "\n") << "saved as an indexed or an RGB PNG";
    const RunResult r = vek_run({"put", vek, "2", edit});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << mode;
    // Both rounds must give the same indexes. The indexed PNG carries them, while from the RGB one
    // vek has to turn (200, 200, 200) back into 200.
    EXPECT_EQ(grab(2), edited(data.images[2])) << mode;
    EXPECT_EQ(read_file(vek).size(), data.file.size()) << mode << ": in place";
    for (unsigned other : {0, 1, 3}) EXPECT_EQ(grab(other), data.images[other]) << mode;
  }
}

TEST_F(PutCommand, AnEntryEditedWithImageMagickAsRgbComesBackAsDrawnAndGrown) {
  const std::string png = exported(0);
  const std::string edit = dir.path("edit.png");
  // The PNG24: prefix forces an RGB file. Left to itself, ImageMagick may choose a grey or indexed
  // form, and the way back from colours to indexes would not be tried.
  const RunResult convert =
      image::test::run_tool({"/usr/bin/convert", png, "-fill", "rgb(200,200,200)", "-draw",
                             "point 10,5", "-fill", "rgb(3,3,3)", "-draw", "point 11,5", "-fill",
                             "rgb(77,77,77)", "-draw", "point 12,9", "PNG24:" + edit});
  ASSERT_EQ(convert.status, 0) << convert.err;
  // The pixels lie outside entry 0's runs: its room is too small, so it moves to the end.
  const RunResult r = vek_run({"put", vek, "0", edit, "--grow"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(grab(0), edited(data.images[0]));
  for (unsigned other : {1, 2, 3}) EXPECT_EQ(grab(other), data.images[other]) << other;
}

TEST_F(PutCommand, AnUnchangedExportPutBackLeavesTheFileByteForByte) {
  // Four entries in three formats make 12 rounds on one file that is not written anew. Each round
  // checks that the file is unchanged, so the next starts from the same bytes.
  for (unsigned entry = 0; entry < data.images.size(); ++entry) {
    for (const std::string format : {"png", "pgm", "raw"}) {
      // Earlier rounds have already filled the folder, and export does not write over its files
      // without --force.
      ASSERT_EQ(vek_run({"export", vek, out, "--format", format, "--force"}).status, 0);
      char name[16];
      // Entry 3 shares entry 1's place, and its picture is entry 1's image.
      std::snprintf(name, sizeof name, "/%05u.", entry == 3 ? 1 : entry);
      // Without --unshare, putting entry 3 writes into the place it shares with entry 1. The bytes
      // stay the same because both show one picture, already stored in canonical form.
      const RunResult r = vek_run({"put", vek, std::to_string(entry), out + name + format});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(vek), data.file) << "entry " << entry << ", " << format;
    }
  }
}

TEST_F(PutCommand, AColourNotInThePaletteIsRefused) {
  const std::string png = dir.path("red.png");
  // The background (5, 5, 5) is a grey the palette has, so the red pixel is the only one without a
  // match, hence "1 pixel of 1 colour".
  const RunResult pil = image::test::python(R"(
import sys
from PIL import Image
im = Image.new('RGB', (32, 24), (5, 5, 5))
im.putpixel((7, 3), (255, 0, 0))
im.save(sys.argv[1])
)",
                                            {png});
  ASSERT_EQ(pil.status, 0) << pil.err;
  const RunResult r = vek_run({"put", vek, "1", png});
  EXPECT_EQ(r.status, 1);
  // Grey says why it is grey: nothing named a palette.
  EXPECT_EQ(r.err, "vek: " + png +
                       ": pixel (7, 3) is #ff0000, which is not in the palette grey (no palette "
                       "given, none recorded beside the picture); 1 pixel of 1 colour is not in "
                       "it; --nearest maps it to the nearest palette colour\n");
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(PutCommand, AnEncodingTooLongForTheRoomIsRefusedOrGrown) {
  // No pixel is 0, so nothing can be skipped: each row is one record of 4 + 32 bytes and the entry
  // needs 36 * 24 = 864.
  const Bytes dense(W * H, 0x5A);  // 36 bytes a row: more than entry 1 has
  const std::string raw = dir.path("dense.raw");
  write_file(raw, dense);
  // Entry 1's slot starts at byte 16 and entry 2's at byte 20, low byte first. Only two bytes of
  // each are read, which is enough while offsets stay below 65536. The difference is entry 1's
  // room, since entry 2 follows it directly in this layout.
  const std::uint32_t slot1 = data.file[16] | data.file[17] << 8;
  const std::uint32_t slot2 = data.file[20] | data.file[21] << 8;
  const RunResult refused = vek_run({"put", vek, "1", raw});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vek: " + vek + ": entry 1 needs " + std::to_string(36 * H) +
                             " bytes and has " + std::to_string(slot2 - slot1) +
                             "; --grow moves it to the end of the file\n");
  EXPECT_EQ(read_file(vek), data.file);

  // Entry 3 shares entry 1's place: grown, the new image shows through both slots, as it does
  // in place; unshared, entry 1 alone moves.
  const auto end = static_cast<std::uint32_t>(data.file.size());
  const Bytes encoding = reference_entry(dense, W, H);
  struct Case {
    std::string flag;
    std::vector<unsigned> moved;
  };
  for (const Case& c : {Case{"--grow", {1, 3}}, Case{"--unshare", {1}}}) {
    write_file(vek, data.file);
    const RunResult grown = vek_run({"put", vek, "1", raw, c.flag});
    EXPECT_EQ(grown.status, 0) << grown.err;
    // Builds the wanted file by hand: the old bytes with only the moved slots rewritten, then the
    // new encoding. The old place keeps its bytes in both cases. After --unshare entry 3 still
    // uses them; after --grow no slot points there.
    Bytes expected = data.file;
    for (unsigned slot : c.moved) expected = with_slot(expected, slot, end);
    expected.insert(expected.end(), encoding.begin(), encoding.end());
    EXPECT_EQ(hex(read_file(vek)), hex(expected)) << c.flag;
    for (unsigned entry = 0; entry < 4; ++entry) {
      const bool moved = std::find(c.moved.begin(), c.moved.end(), entry) != c.moved.end();
      EXPECT_EQ(grab(entry), moved ? dense : data.images[entry]) << c.flag << ", " << entry;
    }
  }
  // Unshared, an image that fits is still stored apart: the other slot keeps the old one.
  write_file(vek, data.file);
  const Bytes fits = data.images[2];
  write_file(raw, fits);
  // This time the put names entry 3, the slot that was added second, and entry 1 has to keep the
  // old picture.
  EXPECT_EQ(vek_run({"put", vek, "3", raw, "--unshare"}).status, 0);
  EXPECT_EQ(grab(3), fits);
  EXPECT_EQ(grab(1), data.images[1]);
}

TEST_F(PutCommand, RefusalsLeaveTheFileUnchanged) {
  const std::string small = dir.path("small.raw");
  // 767 bytes, one short of 32 * 24 = 768, so this file never makes a whole picture for the
  // entries here.
  write_file(small, Bytes(W * H - 1, 1));
  const std::string pgm = dir.path("wide.pgm");
  std::string header = "P5\n33 24\n255\n";
  Bytes wide(header.begin(), header.end());
  // A binary PGM is its text header followed at once by the pixels, one byte each with a maximum
  // of 255: 33 * 24 = 792 bytes.
  wide.resize(wide.size() + 33 * H, 1);
  write_file(pgm, wide);
  struct Case {
    std::vector<std::string> args;
    int status;
    // Compared as a prefix. An empty one accepts any message, which leaves the status and the
    // unchanged file as the checks.
    std::string err_start;
  };
  // Status 2 goes with arguments that cannot be right: an entry past the last one, 3, or not a
  // number, an unknown format, a missing image. Status 1 goes with files that are absent or of the
  // wrong size.
  const Case cases[] = {
      {{"put", vek, "4", small}, 2, "vek: " + vek + ": "},
      {{"put", vek, "x", small}, 2, "vek: " + vek + ": "},
      {{"put", vek, "0", pgm},
       1,
       "vek: " + pgm + " is 33 x 24; the entries of " + vek + " are 32 x 24\n"},
      {{"put", vek, "0", dir.path("missing.png")}, 1, "vek: " + dir.path("missing.png")},
      {{"put", dir.path("missing.vek"), "0", small}, 1, "vek: " + dir.path("missing.vek") + ": "},
      {{"put", vek, "65536", small}, 2, ""},
      {{"put", vek, "0", small, "--format", "gif"}, 2, ""},
      {{"put", vek, "0"}, 2, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = vek_run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    EXPECT_EQ(read_file(vek), data.file) << c.args.back();
  }
}

TEST_F(PutCommand, AnEntryWhoseRecordsAnotherRunsIntoIsRefusedInPlaceAndGrownApart) {
  // Width 6, height 2: entry 1 starts at entry 0's last record, a blank row.
  VekFile f;
  f.width = 6;
  f.height = 2;
  // Row 0 is 0 1 2 3 0 0: a skip of 1, a count of 3 and three pixels, 2 + 2 + 3 = 7 bytes. The
  // blank row 1 takes the 2 bytes at offsets 7 and 8.
  const Bytes zero = bytes({0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0});
  f.add_entry(reference_entry(zero, 6, 2));  // 7 + 2 bytes
  f.add_entry(bytes({1, 0, 3, 0, 1, 2, 3}));
  // Moves entry 1's start back from 9 to 7. It now reads entry 0's blank row as its own row 0 and
  // the record added for it as row 1, so bytes 7 and 8 belong to both entries.
  f.slots[1] = 7;
  const Bytes before = f.bytes();
  write_file(vek, before);
  // Proves the overlap before put is tried; check names it once from each side.
  ASSERT_EQ(vek_run({"check", vek}).out, "entry 0: overlaps entry 1\nentry 1: overlaps entry 0\n");
  const std::string pgm = dir.path("new.pgm");
  // Row 0 is blank and row 1 has a 9 in column 2, which takes 2 + 5 = 7 bytes. The entry spans 9,
  // so the refusal below comes from the overlap and not from a lack of room.
  const Bytes image = bytes({0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0});
  const std::string head = "P5\n6 2\n255\n";
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), image.begin(), image.end());
  write_file(pgm, file);

  RunResult r = vek_run({"put", vek, "1", pgm});
  EXPECT_EQ(r.err, "vek: " + vek +
                       ": entry 1's place holds part of the records of entry 0, which a write in "
                       "place would change; --grow moves it to the end of the file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(hex(read_file(vek)), hex(before));

  // The same picture with --grow: entry 1 gets a place of its own and entry 0's records are not
  // touched, so both pictures read back right.
  r = vek_run({"put", vek, "1", pgm, "--grow"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(grab(0)), hex(zero));
  EXPECT_EQ(hex(grab(1)), hex(image));
  r = vek_run({"check", vek});
  EXPECT_EQ(r.out, "") << "stored apart, the entries no longer overlap";
  EXPECT_EQ(r.status, 0);
}

// Adds nothing to PutCommand except the suite's name; the pack tests use the same file, paths and
// helpers.
class PackCommand : public PutCommand {};

TEST_F(PackCommand, ACompactFileComesBackByteForByte) {
  for (const std::string format : {"png", "pgm", "raw"}) {
    // Next to the usual size come the smallest picture, one pixel, and one whose width of 300 does
    // not fit in a single byte.
    for (const auto& [width, height] : {std::pair{W, H}, {1u, 1u}, {300u, 7u}}) {
      const SampleFile c = compact(width, height);
      write_file(vek, c.file);
      const RunResult info = vek_run({"info", vek});
      // The promise of equal bytes holds for compact files, so the input has to be one. The next
      // test shows what becomes of other layouts.
      ASSERT_NE(info.out.find("layout compact"), std::string::npos) << info.out;
      // Images left from the round before would make export refuse, so the folder goes first.
      // again.vek can stay, since pack replaces an existing file without being asked.
      std::filesystem::remove_all(out);
      ASSERT_EQ(vek_run({"export", vek, out, "--format", format}).status, 0);
      const std::string again = dir.path("again.vek");
      const RunResult r = vek_run({"pack", out, again});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out + r.err, "");
      // Equal bytes include the magic, the tail and the shared slot, so export has to leave enough
      // in the folder for pack to restore all three.
      EXPECT_EQ(hex(read_file(again)), hex(c.file)) << format << " " << width << " x " << height;
    }
  }
}

TEST_F(PackCommand, AFileNotCompactComesBackCompactWithTheSameImages) {
  // Entry 0 stored after entry 1, with a gap and an unused tail.
  VekFile f;
  f.width = W;
  f.height = H;
  f.add_entry(bytes({1, 2, 3}));
  f.add_entry(reference_entry(data.images[1], W, H));
  f.add_entry(reference_entry(data.images[0], W, H));
  // Drops the slot of the three bytes stored first, which leaves them as a gap no entry points to.
  // The entries move up by one: images[1] is now entry 0 and images[0] entry 1.
  f.slots.erase(f.slots.begin());
  // Five more bytes after the last entry, also outside any entry.
  f.body.resize(f.body.size() + 5, 9);
  const Bytes file = f.bytes();
  write_file(vek, file);
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  const std::string again = dir.path("again.vek");
  ASSERT_EQ(vek_run({"pack", out, again}).status, 0);
  // Pack follows the order of the entries and stores only what belongs to them, so the 3 bytes in
  // front and the 5 at the end are gone.
  const VekFile want = canonical_file(W, H, {data.images[1], data.images[0]});
  EXPECT_EQ(hex(read_file(again)), hex(want.bytes()));
}

TEST_F(PackCommand, AHandWrittenManifestMakesANewFile) {
  std::filesystem::create_directories(out);
  // Raw files hold pixels and no size, so the width and height in the manifest are all pack has to
  // go by.
  write_file(out + "/a.raw", data.images[0]);
  write_file(out + "/b.raw", data.images[2]);
  const std::string manifest =
      R"({"width": 32, "height": 24, "entries": [{"image": "a.raw"}, {"image": "b.raw"}]})";
  write_file(out + "/vek.json", Bytes(manifest.begin(), manifest.end()));
  const std::string made = dir.path("made.vek");
  const RunResult r = vek_run({"pack", out, made});
  EXPECT_EQ(r.status, 0) << r.err;
  VekFile want = canonical_file(W, H, {data.images[0], data.images[2]});
  // The manifest gives neither field, and pack then writes zeros, so the values canonical_file()
  // set are replaced before comparing.
  want.magic = {0, 0, 0, 0};
  want.tail = {0, 0};
  EXPECT_EQ(hex(read_file(made)), hex(want.bytes()));
}

TEST_F(PackCommand, ABadManifestOrImageLeavesOutUntouched) {
  std::filesystem::create_directories(out);
  write_file(out + "/a.raw", data.images[0]);
  write_file(out + "/b.raw", data.images[2]);
  const std::string pgm = "P5\n31 24\n255\n";
  Bytes narrow(pgm.begin(), pgm.end());
  narrow.resize(narrow.size() + 31 * H, 1);
  write_file(out + "/narrow.pgm", narrow);
  const std::string json = out + "/vek.json";
  // The middle part most of the manifests have in common; each case adds the opening brace, the
  // list of entries and the end.
  const std::string entries = R"("width": 32, "height": 24, "entries": )";
  const std::string made = dir.path("made.vek");
  struct Case {
    std::string manifest;
    std::string err;  // after `vek: DIR/vek.json: `; a prefix when it ends in ": "
  };
  // Each manifest has one thing wrong: shared entries with different images, an absent image, a
  // picture 31 wide, no height, an index not below the count, a count above the entries listed,
  // and text that breaks off. The messages are compared as prefixes, so what the JSON parser adds
  // after "not JSON: " is left open.
  const Case cases[] = {
      {"{" + entries + R"([{"image": "a.raw"}, {"image": "b.raw", "shares": 0}]})",
       "entry 1 shares entry 0's place but its image differs; drop \"shares\" to store it apart"},
      {"{" + entries + R"([{"image": "a.raw"}, {"image": "gone.png"}]})",
       "entry 1: \"image\": gone.png cannot be opened: No such file or directory\n"},
      {"{" + entries + R"([{"image": "narrow.pgm"}]})",
       "entry 0: " + out + "/narrow.pgm is 31 x 24; the entries of " + made + " are 32 x 24\n"},
      {R"({"width": 32, "entries": []})", "\"height\" is missing"},
      {"{" + entries + R"([{"image": "a.raw", "index": 3}]})",
       "item 0: \"index\" must be a whole number below the number of entries, 1"},
      {"{" + entries + R"([{"image": "a.raw"}], "entry_count": 2})",
       "entry 1 is missing; \"entry_count\" is 2\n"},
      {"{\"width\": 32,", "not JSON: "},
  };
  // Placed where the output goes before each run. If these three bytes survive, pack has neither
  // emptied nor replaced the file.
  const Bytes old = bytes({7, 7, 7});
  for (const Case& c : cases) {
    write_file(json, Bytes(c.manifest.begin(), c.manifest.end()));
    write_file(made, old);
    const RunResult r = vek_run({"pack", out, made});
    EXPECT_EQ(r.status, 1) << c.manifest;
    const std::string start = "vek: " + json + ": " + c.err;
    EXPECT_TRUE(r.err.starts_with(start)) << r.err << "\nwanted: " << start;
    EXPECT_EQ(read_file(made), old) << c.manifest;
    // A temporary file left beside the output by a failed pack would raise this count.
    EXPECT_EQ(names_besides(dir.path(""), "made.vek").size(), 2u) << "pics.vek and out only";
  }
  std::filesystem::remove(json);
  const RunResult missing = vek_run({"pack", out, made});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vek: " + json + ": No such file or directory\n");
}

TEST_F(PackCommand, PartialExportsMergeIntoOneFolderThatPacksWhole) {
  const std::string again = dir.path("again.vek");
  const std::string json = out + "/vek.json";
  // Only entry 0 is exported, yet the manifest records that the file has four. That is how pack
  // knows the folder is not complete.
  ASSERT_EQ(vek_run({"export", vek, out, "--entries", "0"}).status, 0);
  RunResult r = vek_run({"pack", out, again});
  EXPECT_EQ(r.err, "vek: " + json + ": entry 1 is missing; \"entry_count\" is 4\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(again));
  // Entry 3 shares entry 1's place: exporting it writes their one image, 00001.png.
  r = vek_run({"export", vek, out, "--entries", "3,2"});
  EXPECT_EQ(r.err, "");
  r = vek_run({"pack", out, again});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(hex(read_file(again)), hex(data.file));

  // An entry listed again is refused like any file export would write over, unless --force.
  const Bytes manifest = read_file(json);
  r = vek_run({"export", vek, out, "--entries", "2"});
  EXPECT_EQ(r.err, "vek: " + out + "/00002.png: already exists; --force writes over it\n");
  EXPECT_EQ(read_file(json), manifest);
  EXPECT_EQ(vek_run({"export", vek, out, "--entries", "2", "--force"}).status, 0);
  EXPECT_EQ(read_file(json), manifest) << "the same entries, the same manifest";

  // Entries of another file are not added to this one's folder.
  const SampleFile other = compact(W, H + 1);
  write_file(again, other.file);
  // --force allows images to be written over, but does not allow entries of two files to mix in
  // one folder.
  r = vek_run({"export", again, out, "--entries", "0", "--force"});
  EXPECT_EQ(r.err, "vek: " + json +
                       ": it is the manifest of another file (32 x 24, 4 entries); "
                       "export into another directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(json), manifest);
}

TEST_F(PackCommand, TheFolderMovedAndItsPaletteGoneStillPacks) {
  const std::string palette = dir.path("colours.pal");
  write_file(palette, image::test::rgb_triples(image::test::test_palette()));
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  // An editor that saves in RGB: the colours are read back through the palette.
  const RunResult pil = image::test::python(
      "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('RGB').save(sys.argv[1])",
      {out + "/00002.png"});
  ASSERT_EQ(pil.status, 0) << pil.err;
  std::filesystem::create_directories(dir.path("elsewhere"));
  const std::string moved = dir.path("elsewhere/project");
  // A path to the old place no longer works after the move, and with the palette file removed as
  // well, only what lies in the folder can turn the colours back into indexes.
  std::filesystem::rename(out, moved);
  std::filesystem::remove(palette);
  const std::string again = dir.path("again.vek");
  const RunResult r = vek_run({"pack", moved, again});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(hex(read_file(again)), hex(data.file));
}

TEST_F(PackCommand, NamesLeadingOutOfTheFolderOrToOtherThanFilesAreRefused) {
  std::filesystem::create_directories(out + "/sub");
  write_file(out + "/a.raw", data.images[0]);
  write_file(dir.path("outside.raw"), data.images[0]);
  // A link's target is looked up from the folder that holds the link, so this one reaches the file
  // beside `out`. The next one goes through sub and back, and ends inside.
  std::filesystem::create_symlink("../outside.raw", out + "/out_link.raw");
  std::filesystem::create_symlink("sub/../a.raw", out + "/in_link.raw");
  // Nothing writes to this FIFO. Opening one for reading normally waits for a writer, so a pack
  // that did so before looking at the file's type would hang here.
  ASSERT_EQ(::mkfifo((out + "/fifo").c_str(), 0600), 0);
  const std::string json = out + "/vek.json";
  struct Case {
    std::string image;
    std::string palette;
    std::string err;  // after `vek: DIR/vek.json: `; empty: the pack runs
  };
  // What counts is where a name ends up, not whether it contains "..": sub/../a.raw is taken and
  // sub/../../outside.raw is not. The palette cases use a good image, so their refusal can come
  // only from the palette.
  const Case cases[] = {
      {"/etc/passwd", "grey",
       "entry 0: \"image\": /etc/passwd must be named relative to the folder, not from /"},
      {"../outside.raw", "grey", "entry 0: \"image\": ../outside.raw leads out of the folder"},
      {"sub/../../outside.raw", "grey",
       "entry 0: \"image\": sub/../../outside.raw leads out of the folder"},
      {"out_link.raw", "grey",
       "entry 0: \"image\": out_link.raw leads out of the folder through a symbolic link"},
      {"fifo", "grey", "entry 0: \"image\": fifo is not a regular file"},
      {"sub", "grey", "entry 0: \"image\": sub is not a regular file"},
      {"a.raw", "/etc/passwd",
       "\"palette\": /etc/passwd must be named relative to the folder, not from /"},
      {"a.raw", "../outside.raw", "\"palette\": ../outside.raw leads out of the folder"},
      {"in_link.raw", "grey", ""},
      {"sub/../a.raw", "grey", ""},
  };
  const std::string made = dir.path("made.vek");
  const Bytes old = bytes({7, 7, 7});
  for (const Case& c : cases) {
    // The names are pasted into the JSON as they are, so a case with a quote or a backslash in its
    // name would have to escape it.
    const std::string manifest = R"({"width": 32, "height": 24, "palette": ")" + c.palette +
                                 R"(", "entries": [{"image": ")" + c.image + R"("}]})";
    write_file(json, Bytes(manifest.begin(), manifest.end()));
    write_file(made, old);
    const RunResult r = vek_run({"pack", out, made});
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.image;
      EXPECT_EQ(reference_extract(read_file(made), 0).raw, data.images[0]) << c.image;
      // Here pack has replaced the output, so the checks below, which expect the old bytes, do not
      // apply.
      continue;
    }
    EXPECT_EQ(r.err, "vek: " + json + ": " + c.err + "\n");
    EXPECT_EQ(r.status, 1) << c.image;
    EXPECT_EQ(read_file(made), old) << c.image;
    EXPECT_EQ(names_besides(dir.path(""), "made.vek").size(), 3u) << "pics.vek, out, outside.raw";
  }
}

TEST_F(PackCommand, AnOutWithOtherNamesIsRefusedWithNothingWritten) {
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  const std::string made = dir.path("made.vek"), other = dir.path("other.vek");
  const Bytes old = bytes({7, 7, 7});
  write_file(made, old);
  // Both names now lead to one file, so a new file under the first name would leave the second
  // with the old bytes.
  ASSERT_EQ(::link(made.c_str(), other.c_str()), 0);
  const RunResult r = vek_run({"pack", out, made});
  EXPECT_EQ(r.err, "vek: " + made +
                       ": the file has other names (hard links, 2 in all), which a new file would "
                       "part from it; nothing is written\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(made), old);
  std::vector<std::string> left = names_besides(dir.path(""), "made.vek");
  // A folder is listed in no fixed order, so the names are sorted before they are compared. The
  // full list also shows that no temporary file was left.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other.vek", "out", "pics.vek"}));
}

TEST_F(PackCommand, ALinkedOutIsFollowedAndItsTargetReplaced) {
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  const std::string link = dir.path("link.vek");
  // The relative target is looked up from the link's own folder and so means the fixture's file.
  ASSERT_EQ(::symlink("pics.vek", link.c_str()), 0);
  // Has to come after the export, which reads the real file. With these bytes in place, the last
  // check can pass only if pack wrote to the link's target.
  write_file(vek, bytes({1, 2, 3}));
  const RunResult r = vek_run({"pack", out, link});
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.status, 0);
  // Replacing the name that was given would put an ordinary file where the link stood and leave
  // the target as it was.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(hex(read_file(vek)), hex(data.file)) << "the target is the packed file";
}

}  // namespace
}  // namespace vek::test
