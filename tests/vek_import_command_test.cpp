// vek import DIR FILE end to end: folders exported, edited with ImageMagick and PIL, moved, and
// put back in one run; refusals that list every problem and leave the file as it was. (Its runs
// killed or failed at each call are in the table of write_faults_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "put_pack_runs.h"

namespace vek::test {
namespace {

constexpr unsigned W = PROJECT_WIDTH, H = PROJECT_HEIGHT;

class Import : public testing::Test {
 protected:
  Import() { write_file(vek, data.file); }

  RunResult vek_run(const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix = {}) {
    restore_wrapper();
    return run_vek(prefix, args);
  }

  Bytes grab(unsigned entry) { return grabbed(vek, entry, dir); }

  // Makes the exported manifest name a picture of its own, own.raw, for entry 4, which shares
  // entry 1's place; gives the manifest's path.
  std::string name_own_picture_for_entry_4() {
    const std::string json = out + "/vek.json";
    const Bytes manifest = read_file(json);
    std::string text(manifest.begin(), manifest.end());
    const std::string shares = "\"shares\": 1";
    text.replace(text.find(shares), shares.size(), shares + ", \"image\": \"own.raw\"");
    write_file(json, Bytes(text.begin(), text.end()));
    return json;
  }

  // Every entry of the file as it is now gives `want`.
  void expect_images(const std::vector<Bytes>& want, const std::string& context) {
    test::expect_images(vek, want, context);
  }

  TempDir dir;
  const SampleFile data = import_project();
  const std::string vek = dir.path("pics.vek");
  const std::string out = dir.path("out");
};

TEST_F(Import, PicturesEditedWithImageMagickAndPilComeBackAndNothingElseChanges) {
  const std::string palette = dir.path("colours.pal");
  const image::Palette colours = image::test::test_palette();
  write_file(palette, image::test::rgb_triples(colours));
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  // ImageMagick draws in the palette's colour of byte 7, and writes RGB; PIL sets an index.
  const image::Colour c = colours.colours[7];
  char fill[32];
  std::snprintf(fill, sizeof fill, "rgb(%u,%u,%u)", c.red, c.green, c.blue);
  const RunResult convert =
      image::test::run_tool({"/usr/bin/convert", out + "/00000.png", "-fill", fill, "-draw",
                             "point 3,2", "PNG24:" + out + "/00000.png"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const RunResult pil = image::test::python(
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "im.putpixel((5, 6), 200)\nim.save(sys.argv[1])",
      {out + "/00001.png"});
  ASSERT_EQ(pil.status, 0) << pil.err;
  std::vector<Bytes> want = data.images;
  want[0][2 * W + 3] = 7;
  want[1][6 * W + 5] = 200;
  want[4] = want[1];  // entry 4 shares entry 1's place: the change shows through it

  const RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "3 entries changed (0 grown), 2 unchanged\n");
  EXPECT_EQ(r.status, 0);
  for (unsigned i = 0; i < want.size(); ++i) EXPECT_EQ(grab(i), want[i]) << i;
  // In place, the bytes are those poke_vek writes: nothing outside the entries' records moves.
  Bytes expected = reference_patch(data.file, 0, want[0], W, H).file;
  expected = reference_patch(expected, 1, want[1], W, H).file;
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

TEST_F(Import, AFolderMovedElsewhereImportsTheSame) {
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
  write_file(out + "/00002.raw", sparse_picture(5));
  const std::string moved = dir.path("elsewhere");
  std::filesystem::rename(out, moved);
  const RunResult r = vek_run({"import", moved, vek});
  EXPECT_EQ(r.out + r.err, "1 entry changed (0 grown), 4 unchanged\n");
  EXPECT_EQ(grab(2), sparse_picture(5));
}

TEST_F(Import, AnUnchangedFolderWritesNothingNotEvenAFlush) {
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  struct stat before {};
  ASSERT_EQ(::stat(vek.c_str(), &before), 0);
  // The scratch files in /tmp are written and emptied; the VEK file is never flushed or grown,
  // and its time of change stays.
  const std::vector<Call> calls = traced_calls({"import", out, vek}, dir.path("trace"));
  for (const Call& call : calls) {
    EXPECT_NE(call.name, "fsync");
    EXPECT_NE(call.name, "fdatasync");
    EXPECT_NE(call.name, "posix_fallocate");
  }
  struct stat after {};
  ASSERT_EQ(::stat(vek.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(read_file(vek), data.file);
  const RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.out + r.err, "0 entries changed (0 grown), 5 unchanged\n");
}

TEST_F(Import, GrowingNeedsGrowAndMovesEverySlotOfThePlace) {
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
  write_file(out + "/00001.raw", dense_picture(3));  // entry 1, shared with 4, outgrows its room
  write_file(out + "/00003.raw", dense_picture(4));  // entry 3 is stored last: it grows the file
  write_file(out + "/00000.raw", sparse_picture(6));
  const std::uint64_t room = slot_of(data.file, 2) - slot_of(data.file, 1);
  RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.err, "vek: " + vek + ": entry 1 needs " + std::to_string(36 * H) + " bytes and has " +
                       std::to_string(room) + "; --grow moves it to the end of the file\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek), data.file);

  r = vek_run({"import", out, vek, "--dry-run", "--grow"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "entry 0: in place\nentries 1, 4: grown to the end of the file\nentry 3: in place\n"
            "4 entries would change (2 grown), 1 unchanged\n");
  EXPECT_EQ(read_file(vek), data.file);

  r = vek_run({"import", out, vek, "--grow"});
  EXPECT_EQ(r.out + r.err, "4 entries changed (2 grown), 1 unchanged\n");
  std::vector<Bytes> want = {sparse_picture(6), dense_picture(3), data.images[2], dense_picture(4),
                             dense_picture(3)};
  expect_images(want, "grown");
  EXPECT_EQ(slot_of(read_file(vek), 1), slot_of(read_file(vek), 4)) << "still one place";
  EXPECT_EQ(run_vek({}, {"check", vek}).status, 0);
}

TEST_F(Import, RefusalsListEveryProblemAndLeaveTheFileAsItWas) {
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  const std::string pgm = "P5\n31 24\n255\n";
  Bytes narrow(pgm.begin(), pgm.end());
  narrow.resize(narrow.size() + 31 * H, 1);
  write_file(out + "/00000.png", narrow);  // told by its signature: a PGM of other dimensions
  write_file(out + "/00002.png", bytes({0x89, 'P', 'N', 'G', 1, 2}));
  const RunResult rgb = image::test::run_tool(
      {"/usr/bin/convert", "-size", "32x24", "xc:rgb(1,2,3)", "PNG24:" + out + "/00003.png"});
  ASSERT_EQ(rgb.status, 0) << rgb.err;
  const RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> starts = {
      "vek: " + out + "/00000.png is 31 x 24; the entries of " + vek + " are 32 x 24\n",
      "vek: " + out + "/00002.png",
      "vek: " + out + "/00003.png: pixel (0, 0) is #010203, which is not in the palette"};
  std::size_t at = 0;
  for (const std::string& start : starts) {
    const std::size_t found = r.err.find(start, at);
    EXPECT_NE(found, std::string::npos) << r.err << "\nwanted: " << start;
    if (found != std::string::npos) at = found + start.size();
  }
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_EQ(read_file(vek), data.file);

  // Names out of the folder, a folder of another file: refused before anything is read.
  std::filesystem::remove(out + "/00001.png");
  std::filesystem::create_symlink("/etc/passwd", out + "/00001.png");
  const RunResult link = vek_run({"import", out, vek});
  EXPECT_EQ(link.err, "vek: " + out +
                          "/vek.json: entry 1: \"image\": 00001.png leads out of the "
                          "folder through a symbolic link\n");
  EXPECT_EQ(read_file(vek), data.file);
  const std::string other = dir.path("other.vek");
  VekFile small;
  small.width = W;
  small.height = H;
  small.add_entry(reference_entry(sample_image(W, H, 1), W, H));
  write_file(other, small.bytes());
  std::filesystem::remove_all(out);
  ASSERT_EQ(vek_run({"export", other, out}).status, 0);
  const RunResult wrong = vek_run({"import", out, vek});
  EXPECT_EQ(wrong.err, "vek: " + out + "/vek.json: is of a file of 32 x 24, 1 entry; " + vek +
                           " holds 5 entries of 32 x 24\n");
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(Import, SharedEntriesWithDifferentPicturesAreRefused) {
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
  // A manifest that gives entry 4 a picture of its own, other than entry 1's.
  write_file(out + "/own.raw", sparse_picture(2));
  const std::string json = name_own_picture_for_entry_4();
  const RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.err, "vek: " + json + ": entry 4 shares entry 1's place in " + vek +
                       ", but own.raw differs from 00001.raw\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek), data.file);
}

TEST_F(Import, APlaceNamingTwoPicturesTakesThemWhenTheyAreTheSame) {
  // Entry 4 shares entry 1's place but names a picture of its own, own.raw; 00001.raw is
  // entry 1's.
  Bytes last_row_changed = data.images[1];
  last_row_changed[(H - 1) * W + 2] ^= 0x3C;
  struct Case {
    std::string what;
    Bytes first;
    Bytes own;
    std::string out;  // empty: refused, as own.raw differs
  };
  const Case cases[] = {
      {"both unchanged", data.images[1], data.images[1],
       "0 entries changed (0 grown), 5 unchanged\n"},
      {"both changed alike", sparse_picture(2), sparse_picture(2),
       "2 entries changed (0 grown), 3 unchanged\n"},
      {"the first changed, the other not", sparse_picture(2), data.images[1], ""},
      {"the other changed in its last row", data.images[1], last_row_changed, ""},
      {"both changed, differently", sparse_picture(2), sparse_picture(3), ""},
  };
  for (const Case& c : cases) {
    write_file(vek, data.file);
    std::filesystem::remove_all(out);
    ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
    write_file(out + "/00001.raw", c.first);
    write_file(out + "/own.raw", c.own);
    const std::string json = name_own_picture_for_entry_4();
    const RunResult r = vek_run({"import", out, vek});
    if (c.out.empty()) {
      EXPECT_EQ(r.err, "vek: " + json + ": entry 4 shares entry 1's place in " + vek +
                           ", but own.raw differs from 00001.raw\n")
          << c.what;
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(read_file(vek), data.file) << c.what;
      continue;
    }
    EXPECT_EQ(r.out + r.err, c.out) << c.what;
    std::vector<Bytes> want = data.images;
    want[1] = want[4] = c.first;
    expect_images(want, c.what);
  }
}

TEST_F(Import, InterlacedPicturesAreComparedAndPutBackLikeAnyOther) {
  ASSERT_EQ(vek_run({"export", vek, out}).status, 0);
  // ImageMagick writes 00002.png again interlaced, as it was, and 00003.png interlaced with
  // a pixel of its last row changed.
  const std::string edited = out + "/00003.png";
  const std::vector<std::vector<std::string>> runs = {
      {"/usr/bin/convert", out + "/00002.png", "-define", "png:color-type=0", "-interlace", "PNG",
       out + "/00002.png"},
      {"/usr/bin/convert", edited, "-fill", "gray(9)", "-draw", "point 4," + std::to_string(H - 1),
       "-define", "png:color-type=0", "-interlace", "PNG", edited}};
  for (const std::vector<std::string>& argv : runs) {
    const RunResult convert = image::test::run_tool(argv);
    ASSERT_EQ(convert.status, 0) << convert.err;
    ASSERT_EQ(read_file(argv.back()).at(28), 1) << argv.back() << " is not interlaced";
  }
  std::vector<Bytes> want = data.images;
  want[3][(H - 1) * W + 4] = 9;
  const RunResult r = vek_run({"import", out, vek});
  EXPECT_EQ(r.out + r.err, "1 entry changed (0 grown), 4 unchanged\n");
  EXPECT_EQ(hex(read_file(vek)), hex(reference_patch(data.file, 3, want[3], W, H).file));
}

}  // namespace
}  // namespace vek::test
