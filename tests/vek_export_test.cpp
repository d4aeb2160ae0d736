// vek export, sheet and show, read back by the programs people use: pngcheck, PIL, ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "image_test_support.h"
#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Several tests spell these sizes out, as in "23 17 PGM" or the cell [23,23], and the message in
// BROKEN names the 23, so a change here must reach those too.
constexpr unsigned W = 23, H = 17;

// Five entries: 0, 1 and 3 whole, 2 broken at row 5 (its image left empty), 4 stored at
// entry 1's offset.
SampleFile sample() {
  SampleFile s;
  VekFile f;
  f.width = W;
  f.height = H;
  for (unsigned i = 0; i < 4; ++i) {
    const Bytes image = sample_image(W, H, 10 + i);
    Bytes entry = reference_entry(image, W, H);
    // Five sound rows come first, then a record with lead 20 and run 10: 20 + 10 = 30 passes the
    // 23 bytes of a row, so decoding fails at row 5. The ten bytes of the run are present, which
    // leaves the width as the only thing wrong.
    if (i == 2) {
      entry = reference_entry(Bytes(image.begin(), image.begin() + 5 * W), W, 5);
      put_u16(entry, 20);
      put_u16(entry, 10);
      entry.resize(entry.size() + 10, 7);
    }
    f.add_entry(entry);
    // The empty image keeps the indexes of `images` in step with those of the entries.
    s.images.push_back(i == 2 ? Bytes{} : image);
  }
  // Pushing the slot by hand, without add_entry, stores no new bytes: five slots lead to four
  // stored entries.
  f.slots.push_back(f.slots[1]);
  s.images.push_back(s.images[1]);
  s.file = f.bytes();
  return s;
}

// Tests compare this with the whole of standard error, after "vek: " and the file's path. It
// follows from the record that sample() breaks.
const std::string BROKEN = ": entry 2: row 5: lead 20 + run 10 passes the row's 23 bytes\n";

// Each test gets its own directory holding the sample file and a palette file. Nothing creates
// `out` here, so a test that needs files in it beforehand makes the folder itself. The members are
// set in the order of their declaration, before the constructor's body writes the two files; `dir`
// must stay ahead of the paths made from it.
class VekExport : public testing::Test {
 protected:
  VekExport() {
    write_file(vek, data.file);
    write_file(palette, image::test::rgb_triples(colours));
  }

  RunResult vek_run(std::vector<std::string> args) {
    // run_tool drops the wrapper (valgrind) for the programs that read our images; vek
    // itself runs under it again.
    restore_wrapper();
    // The arguments are taken by value so that the program's path can go in front of them.
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // pngcheck passes the file and ImageMagick sees a PNG of this size.
  void expect_real_png(const std::string& path, unsigned width, unsigned height) {
    const RunResult check = image::test::run_tool({"pngcheck", "-q", path});
    EXPECT_EQ(check.status, 0) << path << ": " << check.out << check.err;
    const RunResult identify =
        image::test::run_tool({"/usr/bin/identify", "-format", "%w %h %m", path});
    EXPECT_EQ(identify.out, std::to_string(width) + " " + std::to_string(height) + " PNG")
        << identify.err;
  }

  TempDir dir;
  const SampleFile data = sample();
  const std::string vek = dir.path("in.vek");
  const std::string out = dir.path("out");
  const std::string palette = dir.path("colours.pal");
  const image::Palette colours = image::test::test_palette();
};

// Pads the index to five digits, so 3 gives 00003.png. The longest 32-bit index has ten digits,
// which with ".png" and the closing zero takes 15 of the 16 bytes.
std::string png_name(unsigned index) {
  char name[16];
  std::snprintf(name, sizeof name, "%05u.png", index);
  return name;
}

TEST_F(VekExport, WritesEachEntryAsAnIndexedPngAndSkipsTheBrokenOne) {
  const RunResult r = vek_run({"export", vek, out, "--palette", palette});
  EXPECT_EQ(r.err, "vek: " + vek + BROKEN);
  EXPECT_EQ(r.out, "");
  // One broken entry makes the status 1 although the others are written, so tests that export the
  // whole sample expect 1, not 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists(out + "/00002.png"));
  for (unsigned i : {0u, 1u, 3u}) {
    SCOPED_TRACE(i);
    const std::string path = out + "/" + png_name(i);
    expect_real_png(path, W, H);
    const image::test::PilView pil = image::test::read_with_pil(path, dir);
    EXPECT_EQ(pil.mode, "P");
    EXPECT_EQ(pil.width, W);
    EXPECT_EQ(pil.height, H);
    EXPECT_TRUE(pil.pixels == data.images[i]);
    EXPECT_TRUE(pil.palette == image::test::rgb_triples(colours));
    EXPECT_EQ(pil.transparency, "0") << "index 0 alone is transparent";
  }
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(out)) {
    names.push_back(item.path().filename());
  }
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // Entry 4 shares entry 1's place: one image, 00001.png, stands for both.
  EXPECT_EQ(names, (std::vector<std::string>{"00000.png", "00001.png", "00003.png", "palette.pal",
                                             "vek.json"}));
  EXPECT_EQ(read_file(out + "/palette.pal"), read_file(palette)) << "the palette used, copied";
}

TEST_F(VekExport, WritesTheManifestThatPackReadsBack) {
  // The result is not looked at: entry 2 makes the status 1 here, and the test above covers that.
  vek_run({"export", vek, out, "--palette", palette});
  const nlohmann::json manifest = nlohmann::json::parse(read_file(out + "/vek.json"));
  // The header takes 12 bytes and the five slots 4 each, so the first entry lies at offset 32 and
  // the second follows right after its records.
  const std::uint32_t body = 12 + 5 * 4;
  const std::uint32_t second =
      body + static_cast<std::uint32_t>(reference_entry(data.images[0], W, H).size());
  nlohmann::json entries = nlohmann::json::array();
  for (unsigned i : {0u, 1u, 3u, 4u}) {
    std::uint32_t offset = 0;
    // Slots are little-endian, so the bytes are taken from the highest, b = 3, down to the lowest.
    // Bytes 20 00 00 00 in hexadecimal give 32.
    for (int b = 3; b >= 0; --b) offset = offset << 8 | data.file[12 + 4 * i + unsigned(b)];
    nlohmann::json entry = {{"index", i}, {"offset", offset}};
    // An entry stored at another's place names that entry's index and has no image of its own.
    if (i == 4) {
      entry["shares"] = 1;
    } else {
      entry["image"] = png_name(i);
    }
    // FNV-1a 64 of the entry's records as stored, which import compares with.
    const Bytes records = reference_entry(data.images[i], W, H);
    std::uint64_t checksum = 0xcbf29ce484222325ULL;
    // Each byte is xored in before the multiplication, the order that FNV-1a demands; the product
    // wraps modulo 2^64 by the rules of unsigned arithmetic.
    for (const std::uint8_t byte : records) checksum = (checksum ^ byte) * 0x100000001b3ULL;
    char hex_digits[17];
    std::snprintf(hex_digits, sizeof hex_digits, "%016llx",
                  static_cast<unsigned long long>(checksum));
    entry["checksum"] = hex_digits;
    entries.push_back(entry);
  }
  // These two offsets were worked out from the layout, so the slots read above are checked against
  // something other than themselves.
  EXPECT_EQ(entries[0]["offset"], body);
  EXPECT_EQ(entries[1]["offset"], second);
  // The count of 5 includes the broken entry, although the list holds only four. The pad is the
  // file's header bytes 0-3 and 10-11 in hexadecimal, as VekFile sets them by default: its magic,
  // then AB CD.
  const nlohmann::json expected = {{"width", W},
                                   {"height", H},
                                   {"entry_count", 5},
                                   {"pad", "56454b31abcd"},
                                   {"palette", "palette.pal"},
                                   {"entries", entries}};
  EXPECT_EQ(manifest, expected);
}

TEST_F(VekExport, OpaqueLeavesOutTheTransparency) {
  // Choosing entry 0 alone keeps the broken entry out of the run, so the status is 0.
  EXPECT_EQ(vek_run({"export", vek, out, "--opaque", "--entries", "0"}).status, 0);
  expect_real_png(out + "/00000.png", W, H);
  const image::test::PilView pil = image::test::read_with_pil(out + "/00000.png", dir);
  EXPECT_EQ(pil.transparency, "None");
  Bytes grey;
  // Each index i becomes the triple i, i, i, which makes 768 bytes for the 256 colours.
  for (unsigned i = 0; i < 256; ++i) grey.insert(grey.end(), 3, static_cast<std::uint8_t>(i));
  EXPECT_TRUE(pil.palette == grey) << "the built-in palette";
  EXPECT_TRUE(pil.pixels == data.images[0]);
}

TEST_F(VekExport, PgmIsTheEntryAsGreyLevelsAndRawIsWhatGrabVekWrites) {
  // Each format goes to a folder of its own below `out`, which does not exist yet. The broken
  // entry gives status 1 whatever the format.
  EXPECT_EQ(vek_run({"export", vek, out + "/pgm", "--format", "pgm"}).status, 1);
  EXPECT_EQ(vek_run({"export", vek, out + "/raw", "--format", "raw"}).status, 1);
  for (unsigned i : {0u, 1u, 3u}) {  // entry 4 shares entry 1's image
    SCOPED_TRACE(i);
    char stem[8];
    std::snprintf(stem, sizeof stem, "%05u", i);
    const std::string pgm = out + "/pgm/" + stem + ".pgm";
    const image::test::PilView pil = image::test::read_with_pil(pgm, dir);
    EXPECT_EQ(pil.mode, "L");
    EXPECT_TRUE(pil.pixels == data.images[i]);
    const RunResult identify =
        image::test::run_tool({"/usr/bin/identify", "-format", "%w %h %m", pgm});
    EXPECT_EQ(identify.out, "23 17 PGM");
    const std::string grabbed = dir.path("grabbed.raw");
    // The comparison needs a fresh grabbed.raw: read_file gives empty bytes for a file it cannot
    // read, so a failed run must stop the test here.
    ASSERT_EQ(run({grab_vek_path(), vek, std::to_string(i), grabbed}).status, 0);
    EXPECT_TRUE(read_file(out + "/raw/" + stem + ".raw") == read_file(grabbed));
  }
  EXPECT_FALSE(exists(out + "/raw/00002.raw"));
  EXPECT_FALSE(exists(out + "/pgm/00002.pgm"));
  EXPECT_FALSE(exists(out + "/pgm/00004.pgm"));
}

TEST_F(VekExport, SomeEntriesReplaceFilesOfTheirNamesWithForceAndLeaveTheRest) {
  std::filesystem::create_directories(out);
  write_file(out + "/00003.png", bytes({1, 2, 3}));
  write_file(out + "/00000.png", bytes({4, 5, 6}));
  write_file(out + "/notes.txt", bytes({7}));
  // Entry 3 would replace a file that is there, while entry 4 would write 00001.png, which is not.
  // The checks below show that the refusal comes before either picture or the manifest is written.
  const RunResult refused = vek_run({"export", vek, out, "--entries", "4,3"});
  EXPECT_EQ(refused.err, "vek: " + out + "/00003.png: already exists; --force writes over it\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(read_file(out + "/00003.png") == bytes({1, 2, 3}));
  EXPECT_FALSE(exists(out + "/00001.png"));
  EXPECT_FALSE(exists(out + "/vek.json"));

  const RunResult r = vek_run({"export", vek, out, "--entries", "4,3", "--force"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(image::test::read_with_pil(out + "/00003.png", dir).pixels == data.images[3]);
  // Entry 4 shares entry 1's place, so its picture is written as entry 1's.
  EXPECT_TRUE(image::test::read_with_pil(out + "/00001.png", dir).pixels == data.images[4]);
  // Force reaches only the files that this export writes: entry 0 was not chosen, so the bytes in
  // its place stay.
  EXPECT_TRUE(read_file(out + "/00000.png") == bytes({4, 5, 6}));
  EXPECT_TRUE(read_file(out + "/notes.txt") == bytes({7}));
  const nlohmann::json manifest = nlohmann::json::parse(read_file(out + "/vek.json"));
  // Two chosen entries give three in the manifest, because entry 4 refers to entry 1 and brings it
  // along. They stand in order of index, not in the order of "4,3".
  ASSERT_EQ(manifest["entries"].size(), 3u);
  EXPECT_EQ(manifest["entries"][0]["index"], 1);
  EXPECT_EQ(manifest["entries"][1]["index"], 3);
  EXPECT_EQ(manifest["entries"][2]["index"], 4);
  EXPECT_EQ(manifest["entries"][2]["shares"], 1);
  EXPECT_EQ(manifest["palette"], "grey");
}

// Runs the export into a folder that already holds some files. A case with a name must be refused
// with that name, leave the folder as it was, and succeed in replacing the file once --force is
// added. A case without a name must run and leave the files that were there alone.
TEST_F(VekExport, RefusesToWriteOverAnyFileItWouldReplaceNamingTheFirst) {
  struct Case {
    std::string what;
    std::vector<std::string> there;  // files in DIR before the run, holding one byte
    std::vector<std::string> args;   // after FILE DIR
    std::string named;               // empty: the export runs
  };
  // The first case holds two clashing images in reverse order, and the message must name the lower
  // index. The last two hold a file that the run does not write: palette.pal without --palette,
  // and a PNG beside an export of PGM files.
  const std::vector<Case> cases = {
      {"an image", {"00003.png", "00001.png"}, {}, "00001.png"},
      {"the manifest", {"vek.json"}, {}, "vek.json"},
      {"another palette", {"palette.pal"}, {"--palette", palette}, "palette.pal"},
      {"a palette of another kind", {"palette.pal"}, {}, ""},
      {"an image in another format", {"00000.png"}, {"--format", "pgm"}, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    for (const std::string& name : c.there) write_file(out + "/" + name, bytes({9}));
    std::vector<std::string> args = {"export", vek, out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = vek_run(args);
    if (c.named.empty()) {
      EXPECT_EQ(r.err, "vek: " + vek + BROKEN) << c.what;
      for (const std::string& name : c.there) EXPECT_EQ(read_file(out + "/" + name), bytes({9}));
      continue;
    }
    EXPECT_EQ(r.err, "vek: " + out + "/" + c.named + ": already exists; --force writes over it\n")
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    for (const std::string& name : c.there) EXPECT_EQ(read_file(out + "/" + name), bytes({9}));
    // The default-made iterator is the end, so the distance counts the files in the folder: just
    // those put there before the run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}),
              static_cast<long>(c.there.size()))
        << c.what << ": nothing written";
    args.push_back("--force");
    EXPECT_EQ(vek_run(args).err, "vek: " + vek + BROKEN) << c.what << ", forced";
    // The file held the single byte 9, so any real image, manifest or palette differs from it.
    EXPECT_NE(read_file(out + "/" + c.named), bytes({9})) << c.what << ", forced";
  }
  // A palette file the same as the one in the folder is not written over: nothing to refuse.
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  write_file(out + "/palette.pal", read_file(palette));
  EXPECT_EQ(vek_run({"export", vek, out, "--palette", palette}).err, "vek: " + vek + BROKEN);
}

TEST_F(VekExport, APartialExportKeepsTheFoldersPaletteOrIsRefused) {
  vek_run({"export", vek, out, "--palette", palette});  // entry 2 is broken: told, and skipped
  const std::string json = out + "/vek.json";
  const std::string other = dir.path("other.pal"), same = dir.path("same.gpl");
  image::Palette others = colours;
  // One changed colour out of 256 is enough to make the palette another one.
  others.colours[7] = {1, 2, 3};
  write_file(other, image::test::rgb_triples(others));
  // The same colours written as GIMP's text format: the bytes differ from palette.pal, so the case
  // that uses this file passes only if the colours are compared, not the files.
  std::string gimp = "GIMP Palette\n";
  for (const image::Colour& c : colours.colours) {
    gimp += std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) +
            " x\n";
  }
  write_file(same, Bytes(gimp.begin(), gimp.end()));
  struct Case {
    std::string what;
    std::vector<std::string> args;  // after FILE DIR --entries 3
    int status;
    std::string err;          // OTHER for other.pal's path
    Bytes palette_file;       // what DIR/palette.pal holds afterwards
    image::Palette drawn_in;  // the colours of 00003.png
  };
  const Case cases[] = {
      {"no --palette: the folder's", {}, 0, "", read_file(palette), colours},
      {"the same colours in another file", {"--palette", same}, 0, "", read_file(palette), colours},
      {"other colours",
       {"--palette", other},
       1,
       "vek: " + json +
           ": records the palette palette.pal, whose colours --palette OTHER does not have; "
           "--force replaces it, for every picture of the folder\n",
       read_file(palette),
       colours},
      {"other colours, --force",
       {"--palette", other, "--force"},
       0,
       "vek: " + json + ": the palette palette.pal is replaced by OTHER (--force)\n",
       read_file(other),
       others},
  };
  for (const Case& c : cases) {
    // With the picture left in place the export would be refused for it, before the palette
    // mattered. Its absence also lets the refused case show that nothing was drawn.
    std::filesystem::remove(out + "/00003.png");
    // An earlier case may have replaced the palette, so each begins with the first export's
    // colours.
    write_file(out + "/palette.pal", read_file(palette));
    const Bytes manifest = read_file(json);
    std::vector<std::string> args = {"export", vek, out, "--entries", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = vek_run(args);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("OTHER")) != std::string::npos;) {
      err.replace(at, 5, other);
    }
    EXPECT_EQ(r.err, err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(read_file(out + "/palette.pal"), c.palette_file) << c.what;
    const nlohmann::json written = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(written["palette"], "palette.pal") << c.what;
    // The full export listed entries 0, 1, 3 and 4; exporting entry 3 alone must update that list,
    // not cut it down to one.
    EXPECT_EQ(written["entries"].size(), 4u) << c.what << ": entries 0, 1, 3 and 4";
    if (c.status != 0) {
      // A refused run leaves the manifest the same byte for byte.
      EXPECT_EQ(read_file(json), manifest) << c.what;
      EXPECT_FALSE(exists(out + "/00003.png")) << c.what;
      continue;
    }
    const image::test::PilView pil = image::test::read_with_pil(out + "/00003.png", dir);
    EXPECT_TRUE(pil.pixels == data.images[3]) << c.what;
    // The palette inside the PNG must match too: with --force the picture is drawn in the new
    // colours, not only the folder's file replaced.
    EXPECT_TRUE(pil.palette == image::test::rgb_triples(c.drawn_in)) << c.what;
  }
  // The folder's palette gone: not silently grey.
  std::filesystem::remove(out + "/palette.pal");
  std::filesystem::remove(out + "/00003.png");
  const RunResult gone = vek_run({"export", vek, out, "--entries", "3"});
  EXPECT_EQ(
      gone.err,
      "vek: " + json + ": \"palette\": palette.pal cannot be opened: No such file or directory\n");
  EXPECT_EQ(gone.status, 1);
  EXPECT_FALSE(exists(out + "/00003.png"));
}

TEST_F(VekExport, AnImageThereForASharedPlaceIsNoClobberAndKeptWhenEdited) {
  const std::string json = out + "/vek.json";
  ASSERT_EQ(vek_run({"export", vek, out, "--entries", "1"}).status, 0);
  const Bytes first = read_file(out + "/00001.png");
  // Entry 4 shares entry 1's place: its picture is there already, as the export would write it.
  RunResult r = vek_run({"export", vek, out, "--entries", "4,3"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out + "/00001.png"), first);
  const Bytes merged = read_file(json);
  // Entry 1 from the first export is joined by 3 and 4.
  EXPECT_EQ(nlohmann::json::parse(merged)["entries"].size(), 3u);

  // Edited, it is kept, and the entries keep what the first export saw: import writes it.
  const RunResult pil = image::test::python(
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "im.putpixel((5, 6), 200)\nim.save(sys.argv[1])",
      {out + "/00001.png"});
  ASSERT_EQ(pil.status, 0) << pil.err;
  const Bytes edited = read_file(out + "/00001.png");
  // Entry 3's own picture would make the next run a refusal, so it goes; only the edited 00001.png
  // is left to be judged.
  std::filesystem::remove(out + "/00003.png");
  r = vek_run({"export", vek, out, "--entries", "4,3"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out + "/00001.png"), edited);
  EXPECT_EQ(read_file(json), merged) << "the same entries, checksums as the first export saw";
  // Listing its own entry again is writing over it: refused unless --force.
  r = vek_run({"export", vek, out, "--entries", "1"});
  EXPECT_EQ(r.err, "vek: " + out + "/00001.png: already exists; --force writes over it\n");
  EXPECT_EQ(read_file(out + "/00001.png"), edited);

  r = vek_run({"import", out, vek, "--grow"});
  EXPECT_EQ(r.err, "");
  // The edit changes entry 1, and entry 4 with it through the shared place. The 3 unchanged are
  // entries 0 and 3 and the broken entry 2, which the manifest does not list.
  EXPECT_EQ(r.out, "2 entries changed (2 grown), 3 unchanged\n");
  Bytes want = data.images[1];
  // PIL's point (5, 6) is column 5 of row 6, so the byte lies at 6 * 23 + 5 = 143.
  want[6 * W + 5] = 200;
  for (const unsigned entry : {1u, 4u}) {
    // Entry 4 is written under entry 1's name, so both passes make 00001.raw and the second needs
    // --force.
    const RunResult grab = vek_run({"export", vek, dir.path("check"), "--entries",
                                    std::to_string(entry), "--format", "raw", "--force"});
    ASSERT_EQ(grab.status, 0) << grab.err;
    EXPECT_EQ(read_file(dir.path("check") + "/00001.raw"), want) << entry;
  }
}

TEST_F(VekExport, ManyJobsWriteWhatOneWrites) {
  // Replaces the sample with sixty sound entries, so both exports can end with status 0.
  write_file(vek, canonical_file(40, 30, sample_images(40, 30, 60, 0)).bytes());
  ASSERT_EQ(vek_run({"export", vek, out + "/one", "--jobs", "1"}).status, 0);
  ASSERT_EQ(vek_run({"export", vek, out + "/many", "--jobs", "7"}).status, 0);
  for (unsigned i = 0; i < 60; ++i) {
    const Bytes one = read_file(out + "/one/" + png_name(i));
    // read_file gives empty bytes for a missing file, so without this check two missing pictures
    // would compare as equal.
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == read_file(out + "/many/" + png_name(i))) << i;
  }
  // Equal folders could both be wrong, so the last picture is also checked against its source: the
  // seeds start at 0, so entry 59 has seed 59.
  EXPECT_TRUE(image::test::read_with_pil(out + "/many/" + png_name(59), dir).pixels ==
              sample_image(40, 30, 59));
}

TEST_F(VekExport, AMalformedPaletteStopsTheRunBeforeAnythingIsWritten) {
  write_file(palette, bytes({'J', 'A', 'S', 'C'}));
  // In each of these lists the palette's path comes last; the check of the message below relies on
  // that to find the name it must begin with.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", vek, out, "--palette", palette},
        {"sheet", vek, out + ".png", "--palette", palette},
        {"show", vek, "0", "--palette", palette},
        {"export", vek, out, "--palette", dir.path("missing.pal")}}) {
    const RunResult r = vek_run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    // Only the start is compared, since the reason that follows differs between a malformed
    // palette and a missing one. Searching backwards from position 0 can match nowhere but at the
    // start.
    EXPECT_EQ(r.err.rfind("vek: " + args[args.size() - 1] + ": ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(exists(out));
  EXPECT_FALSE(exists(out + ".png"));
}

// The sheet as it must be: a grid with 1-pixel gaps, each entry scaled, blank where broken.
Bytes expected_sheet(const SampleFile& s, unsigned columns, unsigned scale, unsigned& width,
                     unsigned& height) {
  const unsigned count = static_cast<unsigned>(s.images.size());
  // Rounds up: five entries in 2 columns need (5 + 1) / 2 = 3 bands.
  const unsigned bands = (count + columns - 1) / columns;
  // Each cell is counted with one gap after it, and the last gap is taken off. Two columns at
  // scale 3 give 2 * 70 - 1 = 139 pixels across, and three bands give 3 * 52 - 1 = 155 down.
  width = columns * (W * scale + 1) - 1;
  height = bands * (H * scale + 1) - 1;
  Bytes sheet(std::size_t{width} * height, 0);
  for (unsigned i = 0; i < count; ++i) {
    // In that same sheet, entry 3 is in column 1 of band 1, so its corner lies at 70 across and 52
    // down.
    const unsigned left = i % columns * (W * scale + 1), top = i / columns * (H * scale + 1);
    for (unsigned y = 0; y < H * scale; ++y) {
      for (unsigned x = 0; x < W * scale; ++x) {
        // Division undoes the scaling: at scale 3, sheet pixels 0 to 2 all show source pixel 0, so
        // each source pixel becomes a 3 by 3 block.
        const unsigned sy = y / scale, sx = x / scale;
        // The broken entry is drawn up to its broken row.
        const Bytes& image = i == 2 ? sample_image(W, H, 12) : s.images[i];
        // Entry 2's image in the sample is empty, so its picture is made again from its seed, 10 +
        // 2. Rows 0 to 4 are drawn and the rest keeps the zeros the sheet started with.
        if (i == 2 && sy >= 5) continue;
        sheet[std::size_t{top + y} * width + left + x] = image[std::size_t{sy} * W + sx];
      }
    }
  }
  return sheet;
}

TEST_F(VekExport, SheetIsAGridThatRealProgramsRead) {
  for (const auto& [columns, scale] : {std::pair<unsigned, unsigned>{2, 3}, {3, 1}}) {
    SCOPED_TRACE(columns);
    const std::string png = dir.path("sheet.png");
    std::vector<std::string> args = {
        "sheet", vek, png, "--palette", palette, "--scale", std::to_string(scale), "--force"};
    // Left to itself, the program must choose 3 columns for five entries, the smallest square that
    // holds them. The second round writes to the first one's path, hence the --force above.
    if (columns == 2) args.insert(args.end(), {"--columns", "2"});  // else 3, the square's
    const RunResult r = vek_run(args);
    EXPECT_EQ(r.err, "vek: " + vek + BROKEN);
    // The broken entry sets the status, yet the sheet is written and checked in full below.
    EXPECT_EQ(r.status, 1);
    unsigned width = 0, height = 0;
    const Bytes expected = expected_sheet(data, columns, scale, width, height);
    expect_real_png(png, width, height);
    const image::test::PilView pil = image::test::read_with_pil(png, dir);
    EXPECT_EQ(pil.mode, "P");
    EXPECT_TRUE(pil.pixels == expected);
    EXPECT_TRUE(pil.palette == image::test::rgb_triples(colours));
    EXPECT_EQ(pil.transparency, "0");
  }
}

// Digits as the sheet draws them, 3 × 5, '#' for ink: written out here rather than taken
// from the program's font, so that a wrong glyph is caught.
const char* const GLYPHS[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},
};

TEST_F(VekExport, SheetGridAndLabelsShowWhereEachEntryIs) {
  const std::string png = dir.path("sheet.png");
  constexpr unsigned GRID = 200, COLUMNS = 2, LABEL = 6;  // 5 rows of digits and a blank one
  const RunResult r = vek_run({"sheet", vek, png, "--palette", palette, "--columns", "2", "--grid",
                               std::to_string(GRID), "--labels", "--json"});
  EXPECT_EQ(r.err, "vek: " + vek + BROKEN);
  EXPECT_EQ(r.status, 1);
  // With exceptions off, output that is not JSON gives a discarded value, so the comparison below
  // fails and shows the text instead of throwing.
  const nlohmann::json layout = nlohmann::json::parse(r.out, nullptr, false);
  // The pad bytes too, for a file made back from the sheet.
  const std::string pad = nlohmann::json::parse(vek_run({"info", "--json", vek}).out)["pad"];
  EXPECT_EQ(layout, nlohmann::json::parse(R"({"entries":5,"columns":2,"rows":3,"cell":[23,23],
      "scale":1,"gap":1,"label_height":6,"entry":[23,17],"pad":")" +
                                          pad + "\"}"))
      << r.out;

  // Every pixel where the layout says: gaps in the grid's colour, each index in the label
  // rows in the same colour, each entry below its label.
  const unsigned cell_w = W, cell_h = LABEL + H, width = 2 * cell_w + 1, height = 3 * cell_h + 2;
  // Two cells of 23 and one gap make 47 pixels across; three cells of 6 + 17 = 23 and two gaps
  // make 71 down.
  Bytes expected(std::size_t{width} * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      // Column 23 is the one gap between the columns. Down the sheet a cell and its gap take 24
      // rows, so rows 23 and 47 are gaps.
      if (x == cell_w || y % (cell_h + 1) == cell_h) expected[y * width + x] = GRID;
    }
  }
  // Five entries leave the sixth cell of the grid empty; it stays at index 0, between gaps that
  // are drawn all the same.
  for (unsigned i = 0; i < 5; ++i) {
    const unsigned left = i % COLUMNS * (cell_w + 1), top = i / COLUMNS * (cell_h + 1);
    for (unsigned y = 0; y < 5; ++y) {
      for (unsigned x = 0; x < 3; ++x) {
        // The entry's index serves as its digit directly, which holds only while there are fewer
        // than ten entries.
        if (GLYPHS[i][y][x] == '#') expected[(top + y) * width + left + x] = GRID;
      }
    }
    const Bytes& image = i == 2 ? sample_image(W, H, 12) : data.images[i];
    for (unsigned y = 0; y < (i == 2 ? 5 : H); ++y) {
      for (unsigned x = 0; x < W; ++x) {
        expected[(top + LABEL + y) * width + left + x] = image[y * W + x];
      }
    }
  }
  expect_real_png(png, width, height);
  const image::test::PilView pil = image::test::read_with_pil(png, dir);
  EXPECT_TRUE(pil.pixels == expected);

  // The layout is in the PNG too, where PIL finds it, with the 256 colours the sheet was
  // drawn with.
  const RunResult text = image::test::python(
      "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).text['vek sheet'])\n",
      {png});
  nlohmann::json recorded = nlohmann::json::parse(text.out, nullptr, false);
  ASSERT_TRUE(recorded.is_object()) << text.err;
  // Six hexadecimal digits for each of the 256 colours make 1536 characters.
  EXPECT_EQ(recorded["colours"].get<std::string>().size(), 256u * 6);
  // The colours are in the PNG's text but not in the printed layout; with them gone the two must
  // be equal.
  recorded.erase("colours");
  EXPECT_EQ(recorded, layout);
}

TEST_F(VekExport, SheetLabelsWidenNarrowCellsAndTakeTheBrightestColour) {
  // Twelve 2 × 2 entries: "10" and "11" need 7 pixels; grey's brightest is 255.
  VekFile f;
  f.width = 2;
  f.height = 2;
  for (unsigned i = 0; i < 12; ++i) f.add_entry(reference_entry(Bytes(4, 9), 2, 2));
  write_file(vek, f.bytes());
  const std::string png = dir.path("sheet.png");
  const RunResult r = vek_run({"sheet", vek, png, "--labels", "--columns", "12", "--json"});
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 0);
  const nlohmann::json layout = nlohmann::json::parse(r.out);
  // Two digits of 3 pixels and the blank column between them make 7, wider than the entry's 2. The
  // label's 6 rows and the entry's 2 make 8.
  EXPECT_EQ(layout["cell"], nlohmann::json::parse("[7,8]"));
  const image::test::PilView pil = image::test::read_with_pil(png, dir);
  // Twelve cells of 7 pixels with 11 gaps make 95. The size is asserted because the loop below
  // indexes the pixels by it.
  ASSERT_EQ(pil.width, 12u * 8 - 1);
  ASSERT_EQ(pil.height, 8u);
  // Entry 11 at column 88: two ones, then the entry at row 6.
  const unsigned width = pil.width;
  for (unsigned y = 0; y < 5; ++y) {
    for (unsigned x = 0; x < 7; ++x) {
      // Column 3 parts the two digits; the remainder by 4 maps columns 4 to 6 onto 0 to 2 of the
      // second digit.
      const char ink = x == 3 ? '.' : GLYPHS[1][y][x % 4];
      EXPECT_EQ(pil.pixels[y * width + 88 + x], ink == '#' ? 255 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(pil.pixels[6 * width + 88], 9);
  // The entry is 2 pixels wide and starts at the cell's left edge, column 88, so column 90 is the
  // first one past it.
  EXPECT_EQ(pil.pixels[6 * width + 90], 0) << "the cell's widening is blank";
}

TEST_F(VekExport, SheetRefusalsComeBeforeAnyWork) {
  const std::string png = dir.path("sheet.png"), wide = dir.path("wide.vek");
  VekFile f;  // 1000 blank entries of 1001 x 1
  f.width = 1001;
  f.height = 1;
  for (unsigned i = 0; i < 1000; ++i) f.add_entry(bytes({0xFF, 0xFF}));
  write_file(wide, f.bytes());
  // The sizes follow from the layout. In one band, 1000 * (1001 + 1) - 1 = 1001999 across. In one
  // column at scale 1000, each cell is 1000 + 6 high, since labels are not scaled, and 1000 *
  // (1006 + 1) - 1 = 1006999 down.
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"--columns", "1000"},
       "vek: " + wide +
           ": a sheet of 1001999 x 1 pixels is larger than libpng allows (1000000 pixels "
           "across and down); --columns or --scale change its size\n",
       1},
      {{"--columns", "1", "--scale", "1000", "--labels"},
       "vek: " + wide +
           ": a sheet of 1001000 x 1006999 pixels is larger than libpng allows (1000000 pixels "
           "across and down); --columns or --scale change its size\n",
       1},
      {{"--grid", "#12345"},
       "vek: --grid: '#12345' is neither a palette index (0 to 255) nor a colour as #rrggbb; see "
       "'vek sheet --help'\n",
       2},
      {{"--grid", "256"}, "vek: --grid: '256' is neither", 2},
  };
  for (const auto& c : cases) {
    // Status 1 marks the cases refused for the sheet's size, which need the wide file; bad options
    // give 2 with the sample file.
    std::vector<std::string> args = {"sheet", c.status == 1 ? wide : vek, png};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = vek_run(args);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(exists(png));
  }
  const std::string gone = dir.path("missing/dir");
  const RunResult r = vek_run({"sheet", vek, gone + "/s.png"});
  EXPECT_EQ(r.err, "vek: " + gone + "/s.png: the directory " + gone + " does not exist\n");
  EXPECT_EQ(r.status, 1);
}

// Many columns of narrow entries: memory grows with the entries decoded at once, a few dozen
// bytes each, not by a read buffer of each; out of memory names the file.
TEST_F(VekExport, SheetMemoryIsBoundedWhateverTheColumns) {
  // The sanitizers reserve terabytes of address space, valgrind runs in the limit too.
  if (SANITIZED || !starting_wrapper().empty())
    GTEST_SKIP() << "the address space is not the program's";
  VekFile f;  // 65535 blank entries of 1 x 16
  f.width = 1;
  f.height = 16;
  // Sixteen blank rows of two bytes each make 32 bytes an entry, so all the entries together hold
  // about 2 MiB.
  for (unsigned i = 0; i < 65535; ++i) f.add_entry(Bytes(32, 0xFF));
  write_file(vek, f.bytes());
  const std::string png = dir.path("sheet.png");
  // The widest sheet must fit in 40 MiB and a narrow one in 14. The widest in 14 must fail with a
  // message and status 1, not with a crash.
  const struct {
    const char* columns;
    unsigned long limit_mib;
    std::string err;
  } cases[] = {
      {"65535", 40, ""},  // 2 GiB of buffers at 32 KiB a column
      {"16", 14, ""},
      {"65535", 14, "vek: " + vek + ": out of memory\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    // The shift turns MiB into the bytes that the limit is given in: 40 << 20 is 41943040.
    options.address_space_limit = c.limit_mib << 20;
    const RunResult r =
        run({vek_path(), "sheet", vek, png, "--columns", c.columns, "--force"}, options);
    EXPECT_EQ(r.err, c.err) << c.columns << " in " << c.limit_mib;
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  }
}

TEST_F(VekExport, ShowDrawsHalfBlocksInTheEntrysColours) {
  VekFile f;
  f.width = 3;
  f.height = 3;
  // The rows are 1 0 2, then 0 6 3, then 4 5 0. Index 0 is the transparent one, so the pairs of
  // rows cover a pixel above only, below only, and both.
  f.add_entry(reference_entry(bytes({1, 0, 2, 0, 6, 3, 4, 5, 0}), 3, 3));
  write_file(vek, f.bytes());
  const std::string up = "\u2580", down = "\u2584", reset = "\x1b[0m", clear = "\x1b[49m";
  // No palette is given, so the grey one applies and index v is the colour v, v, v.
  const auto rgb = [](int v) {
    return std::to_string(v) + ";" + std::to_string(v) + ";" + std::to_string(v) + "m";
  };
  const auto fg = [&rgb](int v) { return "\x1b[38;2;" + rgb(v); };
  const auto bg = [&rgb](int v) { return "\x1b[48;2;" + rgb(v); };
  // A cell with both halves painted takes the upper pixel as its foreground and the lower as its
  // background. With one half painted, the background is cleared and the block for that half is
  // drawn. At width 2 the height shrinks along with it, so row 2 is not drawn.
  const struct {
    const char* width;
    std::string drawn;
  } cases[] = {
      // Rows 0 and 1 share a line: 1 over 0, 0 over 6, 2 over 3; row 2 alone: 4, 5, blank.
      {"4", clear + fg(1) + up + clear + fg(6) + down + fg(2) + bg(3) + up + reset + "\n" + clear +
                fg(4) + up + clear + fg(5) + up + reset + " " + reset + "\n"},
      // Two columns of three: columns 0 and 1 of rows 0 and 1.
      {"2", clear + fg(1) + up + clear + fg(6) + down + reset + "\n"},
      {"1", clear + fg(1) + up + reset + "\n"},
  };
  for (const auto& c : cases) {
    // Standard output is a pipe here, so colour is asked for outright.
    const RunResult r = vek_run({"show", vek, "0", "--width", c.width, "--color=always"});
    EXPECT_EQ(r.out, c.drawn) << c.width;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(VekExport, ShowReportsABrokenEntry) {
  const RunResult r = vek_run({"show", vek, "2", "--width", "80"});
  EXPECT_EQ(r.err, "vek: " + vek + BROKEN);
  EXPECT_EQ(r.status, 1);
  // Not a terminal: 80 columns, so the entry is scaled up by 3.
  const RunResult whole = vek_run({"show", vek, "3"});
  EXPECT_EQ(whole.status, 0);
  // Three times 23 is 69, which fits in 80 columns where four times would not. The 17 rows become
  // 51, and at two rows a line that makes 26 lines, the last one half filled.
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), (3 * H + 1) / 2);
}

}  // namespace
}  // namespace vek::test
