// poke_vek end to end: the built program patching VEK files written here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Runs the poke_vek program on small VEK and raw files in a temporary directory and compares its
// standard output, exit status and the resulting VEK bytes with what the tests expect. The fixture
// holds the file names and the helpers: poke_into writes both inputs and patches one entry, and
// grab extracts an entry again so that its pixels can be compared. Successful patches are checked
// against records spelled out by hand, against the reference encoder, or by a round trip through
// grab_vek. Refusals are mostly a table of cases run by one parameterized test, which demands an
// exact message, status 1 and an untouched file.
const std::string USAGE =
    "Usage POKE_VEK.EXE <VEK File Name> <entry to patch>  <RAW File Name> <Width> "
    "<Height>\nExiting!!!!\n";
// Expected when the width or height given does not match the VEK header, and when the raw file has
// fewer than width x height bytes.
const std::string BAD_SOURCE = "Incorrect source file format\n  Exiting!!!\n";
// Expected when the VEK file itself is at fault: a header or table cut short, or an entry offset
// that points into the header or table or past the end.
const std::string BAD_FORMAT = "Incorrect file format\n  Exiting!!!\n";

class PokeVek : public testing::Test {
 protected:
  // Puts the program's path in front of the arguments and runs it. The check on standard error
  // applies to every run made through here, so tests look for messages in `out` only.
  RunResult poke(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv{poke_vek_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv, options);
    EXPECT_EQ(result.err, "") << "nothing goes to standard error";
    return result;
  }

  // Extracts an entry of the current VEK file into `grabbed`. The status is not checked here, so
  // callers assert it before they compare the file; otherwise they could read a missing or stale
  // one.
  RunResult grab(const std::string& entry) { return run({grab_vek_path(), vek, entry, grabbed}); }

  // Writes the two files and patches `entry` with a header-sized image.
  RunResult poke_into(const Bytes& file, const Bytes& image, const std::string& entry,
                      const std::string& width, const std::string& height) {
    write_file(vek, file);
    write_file(raw, image);
    return poke({vek, entry, raw, width, height});
  }

  // Must stay declared before the three names below: members are initialized in declaration order,
  // and those initializers call dir.path().
  TempDir dir;
  const std::string vek = dir.path("pics.vek");
  const std::string raw = dir.path("pic.raw");
  const std::string grabbed = dir.path("again.raw");
};

// Width 6, height 2: entry 0 holds a dense image, entry 1 (stored last) a sparse one.
VekFile two_entries() {
  VekFile f;
  f.width = 6;
  f.height = 2;
  // Two rows of 10 bytes each: a 16-bit little-endian skip of 0, a count of 6, then the six
  // pixels. Entry 0 therefore takes 20 bytes, from offset 20 (12 of header and two 4-byte slots)
  // up to 40.
  f.add_entry(bytes({0, 0, 6, 0, 1, 2, 3, 4, 5, 6, 0, 0, 6, 0, 7, 8, 9, 10, 11, 12}));
  // 0xFFFF stands alone for a blank row; the second row skips 5 columns and stores one pixel, 9.
  // These 7 bytes bring the file to 47.
  f.add_entry(bytes({0xFF, 0xFF, 5, 0, 1, 0, 9}));
  return f;
}

// The new records take 7 bytes where entry 0 had 20. Only those 7 change: the 13 old bytes after
// them stay, and entry 1 keeps its offset.
TEST_F(PokeVek, AShorterEncodingKeepsTheOldTailAndTheLength) {
  const VekFile f = two_entries();
  const Bytes image = bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
  const RunResult r = poke_into(f.bytes(), image, "0", "6", "2");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  Bytes expected = f.bytes();
  // Row 0 is blank, giving the marker; row 1 has its only nonzero pixel, 3, in column 2, giving
  // skip 2, count 1.
  const Bytes records = bytes({0xFF, 0xFF, 2, 0, 1, 0, 3});
  std::copy(records.begin(), records.end(), expected.begin() + f.body_offset());
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

// No entry is stored after entry 1, so its 7 bytes may become 12 and the file grows from 47 to 52
// bytes.
TEST_F(PokeVek, TheLastEntryStoredMayGrowTheFile) {
  const VekFile f = two_entries();
  const Bytes image = bytes({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0});
  const RunResult r = poke_into(f.bytes(), image, "1", "6", "2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  Bytes expected = f.bytes();
  // Cuts the expected file right after entry 0's 20 bytes, which drops the old entry 1 before the
  // new records are appended.
  expected.resize(f.body_offset() + 20);
  // A record runs from the first to the last nonzero pixel of its row, so the four zeros between 1
  // and 2 are stored and the count is 6.
  const Bytes records = bytes({0, 0, 6, 0, 1, 0, 0, 0, 0, 2, 0xFF, 0xFF});
  expected.insert(expected.end(), records.begin(), records.end());
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

TEST_F(PokeVek, AnEntryAtTheEndOfTheFileIsAppended) {
  VekFile f = two_entries();
  f.slots.push_back(static_cast<std::uint32_t>(f.body.size()));  // a third, empty, entry
  const Bytes image = bytes({0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0});
  const RunResult r = poke_into(f.bytes(), image, "2", "6", "2");
  EXPECT_EQ(r.status, 0);
  Bytes expected = f.bytes();
  // The pixel at index 7 is row 1, column 1, hence skip 1. The 7 bytes land at the old end of the
  // file, which is where the third slot points.
  const Bytes records = bytes({0xFF, 0xFF, 1, 0, 1, 0, 4});
  expected.insert(expected.end(), records.begin(), records.end());
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

// Patches through slot 2 and reads back through slot 0. It also shows that a slot with the same
// offset does not count as the next entry, since that would leave no room at all. Two rows of 6
// need at most 20 bytes, which is what entry 0 has.
TEST_F(PokeVek, TwoSlotsSharingAnOffsetBothSeeThePatch) {
  VekFile f = two_entries();
  f.slots.push_back(f.slots[0]);
  const Bytes image = sample_image(6, 2, 9);
  ASSERT_EQ(poke_into(f.bytes(), image, "2", "6", "2").status, 0);
  ASSERT_EQ(grab("0").status, 0);
  EXPECT_EQ(read_file(grabbed), image);
}

// Each entry is extracted, patched back unchanged and extracted again. Entries before the last
// have just the room of their old encoding, so the encoder has to reproduce it without gaining a
// byte.
TEST_F(PokeVek, RoundTripGivesBackTheSameRawAndVekFiles) {
  const Bytes original = canonical_file(53, 17, sample_images(53, 17, 4, 1)).bytes();
  write_file(vek, original);
  for (unsigned entry = 0; entry < 4; ++entry) {
    const std::string n = std::to_string(entry);
    ASSERT_EQ(run({grab_vek_path(), vek, n, raw}).status, 0);
    const RunResult r = poke({vek, n, raw, "53", "17"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(grab(n).status, 0);
    EXPECT_EQ(read_file(grabbed), read_file(raw)) << "entry " << entry;
  }
  EXPECT_EQ(read_file(vek), original) << "canonical entries are written back byte for byte";
}

TEST_F(PokeVek, AnEditedEntryComesOutAsEdited) {
  write_file(vek, canonical_file(40, 30, sample_images(40, 30, 3, 1)).bytes());
  ASSERT_EQ(run({grab_vek_path(), vek, "1", raw}).status, 0);
  Bytes image = read_file(raw);
  for (std::size_t i = 0; i < image.size(); i += 3) image[i] = 0;  // sparser: fits its room
  write_file(raw, image);
  ASSERT_EQ(poke({vek, "1", raw, "40", "30"}).status, 0);
  ASSERT_EQ(grab("1").status, 0);
  EXPECT_EQ(read_file(grabbed), image);
  ASSERT_EQ(grab("2").status, 0);
  // sample_images was started at seed 1, so entry i holds the sample image of seed i + 1; entry 2
  // is compared with seed 3.
  EXPECT_EQ(read_file(grabbed), sample_image(40, 30, 3)) << "the next entry is untouched";
}

TEST_F(PokeVek, TallImagesOfMostlyBlankRowsComeBackWhole) {
  // Tens of thousands of records, with blank rows in runs of many lengths between visible
  // ones, go out in many gathered writes.
  for (unsigned width : {1u, 3u, 40u}) {
    const unsigned height = 30000;
    Bytes image(std::size_t{width} * height, 0);
    // The step uses gap before it is incremented, so visible rows fall at 0, 1, 3, 6, 10 and so
    // on, with 0 to 8 blank rows between them in a repeating cycle.
    for (unsigned y = 0, gap = 0; y < height; y += 1 + gap % 9, ++gap) {
      // One pixel per visible row, in a column that moves with y. Its value lies in 1 to 250, so
      // it fits a byte and is never 0, which would make the row blank.
      image[std::size_t{y} * width + y % width] = static_cast<std::uint8_t>(1 + y % 250);
    }
    VekFile f;
    f.width = width;
    f.height = height;
    // The starting entry is all blank: 30000 markers, 60000 bytes. A visible row takes 5 bytes
    // instead of 2, so the new encoding is longer and covers the old one completely; that is why
    // the expected file is cut back to its body offset below.
    f.add_entry(reference_entry(Bytes(image.size(), 0), width, height));
    ASSERT_EQ(poke_into(f.bytes(), image, "0", std::to_string(width), "30000").status, 0);
    Bytes expected = f.bytes();
    expected.resize(f.body_offset());
    const Bytes encoding = reference_entry(image, width, height);
    expected.insert(expected.end(), encoding.begin(), encoding.end());
    EXPECT_EQ(read_file(vek), expected) << "width " << width;
  }
}

TEST_F(PokeVek, EntriesOfManyMegabytesGoThroughWhole) {
  // Entries of several megabytes, the second stored from an odd offset: rows and records
  // straddle the stretches in which the tools walk the files.
  const unsigned width = 3001, height = 2100;
  const Bytes original = canonical_file(width, height, sample_images(width, height, 2, 1)).bytes();
  write_file(vek, original);
  ASSERT_EQ(grab("1").status, 0);
  EXPECT_EQ(read_file(grabbed), sample_image(width, height, 2));

  // Blanking the first columns only shortens rows, so the image fits entry 0's room.
  Bytes image = sample_image(width, height, 1);
  for (std::size_t y = 0; y < height; ++y) std::fill_n(image.begin() + y * width, 700, 0);
  const Patch expected = reference_patch(original, 0, image, width, height);
  // The expected file is of use only if the reference accepts the patch too, so this is settled
  // before the program runs.
  ASSERT_EQ(expected.outcome, Outcome::ok);
  write_file(raw, image);
  const RunResult r = poke({vek, "0", raw, std::to_string(width), std::to_string(height)});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(vek), expected.file);
  ASSERT_EQ(grab("0").status, 0);
  EXPECT_EQ(read_file(grabbed), image);
}

TEST_F(PokeVek, ArgumentsAreCheckedAndParsedTheOldWay) {
  const VekFile f = two_entries();
  const Bytes image = sample_image(6, 2, 4);
  // Six or more arguments: the rest are ignored. A width 65536 over the header's passes.
  EXPECT_EQ(poke_into(f.bytes(), image, "1", "6", "2").status, 0);
  // The result of the plain spelling "1", "6", "2" is the yardstick for the others. The file is
  // restored before each further run, so a match proves that the run really patched it.
  const Bytes patched = read_file(vek);
  write_file(vek, f.bytes());
  EXPECT_EQ(poke({vek, "1", raw, "65542", "2", "extra"}).status, 0);
  EXPECT_EQ(read_file(vek), patched);
  write_file(vek, f.bytes());
  // Numbers keep their low 16 bits, so 65537 means entry 1; a leading plus sign or space is
  // accepted.
  EXPECT_EQ(poke({vek, "65537", raw, "+6", " 2"}).status, 0);
  EXPECT_EQ(read_file(vek), patched);
}

// No rows means no records, so the patch succeeds with an empty raw file and leaves the VEK file
// as it was.
TEST_F(PokeVek, HeightZeroWritesNothing) {
  VekFile f;
  f.width = 4;
  f.height = 0;
  f.add_entry(Bytes{});
  const RunResult r = poke_into(f.bytes(), Bytes{}, "0", "4", "0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(vek), f.bytes());
}

TEST_F(PokeVek, WidthZeroWritesTheMarkerForEveryRow) {
  VekFile f;
  f.width = 0;
  f.height = 2;
  f.add_entry(Bytes{});  // stored at the end of the file, so it grows
  const RunResult r = poke_into(f.bytes(), Bytes{}, "0", "0", "2");
  EXPECT_EQ(r.status, 0);
  Bytes expected = f.bytes();
  // Rows without pixels count as blank: two markers of 2 bytes each, appended at the end.
  expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

// The raw file has 19 bytes and the image needs 12; the seven nines at the end must not reach the
// entry.
TEST_F(PokeVek, OnlyTheImagesBytesOfALongerRawFileAreUsed) {
  const VekFile f = two_entries();
  Bytes image = sample_image(6, 2, 5);
  Bytes longer = image;
  longer.insert(longer.end(), {9, 9, 9, 9, 9, 9, 9});
  ASSERT_EQ(poke_into(f.bytes(), longer, "1", "6", "2").status, 0);
  ASSERT_EQ(grab("1").status, 0);
  EXPECT_EQ(read_file(grabbed), image);
}

// A pipe has no size to ask for and cannot be rewound, so both the pixels and a short image must
// be found out by reading alone.
TEST_F(PokeVek, ReadsTheImageFromAPipe) {
  const VekFile f = two_entries();
  write_file(vek, f.bytes());
  const Bytes image = bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
  RunOptions piped;
  piped.stdin_pipe = image;
  EXPECT_EQ(poke({vek, "0", "/dev/stdin", "6", "2"}, piped).status, 0);
  ASSERT_EQ(grab("0").status, 0);
  EXPECT_EQ(read_file(grabbed), image);

  // The room check needs the image twice: a piped one that is too dense still fails whole.
  write_file(vek, f.bytes());
  piped.stdin_pipe = Bytes(12, 7);
  const RunResult r = poke({vek, "1", "/dev/stdin", "6", "2"}, piped);
  EXPECT_EQ(r.status, 0) << "the last entry may grow";
  piped.stdin_pipe = bytes({1, 2, 3});
  write_file(vek, f.bytes());
  EXPECT_EQ(poke({vek, "0", "/dev/stdin", "6", "2"}, piped).out, BAD_SOURCE);
  EXPECT_EQ(read_file(vek), f.bytes());
}

TEST_F(PokeVek, ARawFileThatCannotBeReadChangesNothing) {
  // A directory opens, but reading it fails.
  const Bytes file = two_entries().bytes();
  write_file(vek, file);
  const RunResult r = poke({vek, "0", dir.path(""), "6", "2"});
  EXPECT_EQ(r.out, "Couldn't read " + dir.path("") + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek), file);
}

TEST_F(PokeVek, TooFewArgumentsPrintTheUsage) {
  write_file(vek, two_entries().bytes());
  write_file(raw, Bytes(12, 1));
  // The program needs five arguments; the runs with none and with four both get the usage text, on
  // standard output and with status 1.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {vek, "0", raw, "6"}}) {
    const RunResult r = poke(args);
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(read_file(vek), two_entries().bytes());
}

// With both files missing, the message names the raw file. Once that exists, the VEK file is the
// one reported.
TEST_F(PokeVek, TheRawFileIsOpenedFirst) {
  const std::string no_raw = dir.path("none.raw");
  const RunResult neither = poke({dir.path("none.vek"), "0", no_raw, "6", "2"});
  EXPECT_EQ(neither.out, "Couldn't open " + no_raw + "\n  Exiting!!!\n");
  EXPECT_EQ(neither.status, 1);

  write_file(raw, Bytes(12, 1));
  const std::string no_vek = dir.path("none.vek");
  const RunResult no_update = poke({no_vek, "0", raw, "6", "2"});
  EXPECT_EQ(no_update.out, "Couldn't open " + no_vek + " for update\n  Exiting!!!\n");
  EXPECT_EQ(no_update.status, 1);
  // Opening for update must not create a missing VEK file.
  EXPECT_FALSE(exists(no_vek));

  const RunResult directory = poke({dir.path(""), "0", raw, "6", "2"});
  EXPECT_EQ(directory.out, "Couldn't open " + dir.path("") + " for update\n  Exiting!!!\n");
}

TEST_F(PokeVek, AVekFileThatMayNotBeWrittenIsNotOpened) {
  // Permission bits do not stop root, so the open below would succeed and the test would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write_file(vek, two_entries().bytes());
  write_file(raw, Bytes(12, 1));
  ASSERT_EQ(::chmod(vek.c_str(), 0444), 0);
  const RunResult r = poke({vek, "0", raw, "6", "2"});
  EXPECT_EQ(r.out, "Couldn't open " + vek + " for update\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek), two_entries().bytes());
}

// A hard link has another name but is the same file, so comparing names would not be enough. At 47
// bytes the VEK file is longer than the 12 an image needs, so the length check would not stop it
// either.
TEST_F(PokeVek, RefusesARawFileThatIsTheVekFile) {
  const Bytes file = two_entries().bytes();
  write_file(vek, file);
  ASSERT_EQ(::link(vek.c_str(), dir.path("hard.vek").c_str()), 0);
  for (const std::string& name : {vek, dir.path("hard.vek")}) {
    const RunResult r = poke({vek, "1", name, "6", "2"});
    EXPECT_EQ(r.out, "Couldn't open " + name + " for reading: it is the VEK file\n  Exiting!!!\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(read_file(vek), file);
}

// One refused run. The numbers are kept as text so that cases can pass spellings such as "six" or
// "-1".
struct Refusal {
  const char* what;
  Bytes file;
  Bytes image;
  std::vector<std::string> numbers;  // entry, width, height
  std::string message;               // with @ for the VEK file's name
};

// GoogleTest finds this by argument-dependent lookup and names the case by its description;
// without it, a failure would print the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.what;
}

// PokeVek is already a testing::Test, so only the parameter interface is added to it.
class PokeVekRefuses : public PokeVek, public testing::WithParamInterface<Refusal> {};

TEST_P(PokeVekRefuses, AndLeavesTheVekFileAsItWas) {
  const Refusal& c = GetParam();
  const std::vector<std::string>& n = c.numbers;
  const RunResult r = poke_into(c.file, c.image, n[0], n[1], n[2]);
  std::string message = c.message;
  // The temporary path is known only once the fixture exists, so the table writes @ for it. Just
  // the first one is replaced; no message has more.
  if (const auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, vek);
  EXPECT_EQ(r.out, message);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(hex(read_file(vek)), hex(c.file));
}

const Bytes two = two_entries().bytes();  // 12 + 8 of table, 20 and 7 bytes of entries
// No pixel is zero, so both rows are stored in full: 2 x (4 + 6) = 20 bytes.
const Bytes full = Bytes(12, 0x55);
// Encodes to 7 bytes: a marker for row 0, then 4 bytes of skip and count and one pixel.
const Bytes sparse = bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});

// Entry 0 then entry 1, each stored in exactly 9 bytes: a row of 5 and a blank row.
Bytes tight_pair() {
  VekFile f;
  f.width = 6;
  f.height = 2;
  // Skip and count take 4 bytes and the pixels 3, and the marker adds 2, which makes 9. Entry 0
  // lies at offsets 20 to 28 and entry 1 at 29 to 37.
  f.add_entry(bytes({1, 0, 3, 0, 1, 2, 3, 0xFF, 0xFF}));
  f.add_entry(bytes({1, 0, 3, 0, 1, 2, 3, 0xFF, 0xFF}));
  return f.bytes();
}

// Cases with two faults pin the order of the checks: dimensions, table allocation, complete header
// and table, entry index, image length, room. An empty file given 6 x 2 fails on dimensions, but
// given 0 x 0 it gets as far as the allocation. Entry numbers are reported after reduction to 16
// bits, so -1 appears as 65535 and 65536 as 0. In the case with entry 1 moved to 27, entry 0's
// records still run from 20 to 29 and cover that place, so the room is 0 although no slot points
// higher.
INSTANTIATE_TEST_SUITE_P(
    Faults, PokeVekRefuses,
    testing::Values(
        Refusal{"width one more", two, sparse, {"0", "7", "2"}, BAD_SOURCE},
        Refusal{"height one less", two, sparse, {"0", "6", "1"}, BAD_SOURCE},
        Refusal{"width without digits", two, sparse, {"0", "six", "2"}, BAD_SOURCE},
        Refusal{"dimensions before the allocation", Bytes{}, sparse, {"0", "6", "2"}, BAD_SOURCE},
        Refusal{"empty file, empty image",
                Bytes{},
                Bytes{},
                {"0", "0", "0"},
                "Couldn't alloc memory for address table\n  Exiting!!!\n"},
        Refusal{"header cut short", resized(two, 11), sparse, {"0", "6", "2"}, BAD_FORMAT},
        Refusal{"table cut short", resized(two, 17), sparse, {"0", "6", "2"}, BAD_FORMAT},
        Refusal{"table cut short before a bad index",
                resized(two, 17),
                sparse,
                {"5", "6", "2"},
                BAD_FORMAT},
        Refusal{"index at the count",
                two,
                sparse,
                {"2", "6", "2"},
                "No entry 2 in @ (entry count 2)\n  Exiting!!!\n"},
        Refusal{"index -1",
                two,
                sparse,
                {"-1", "6", "2"},
                "No entry 65535 in @ (entry count 2)\n  Exiting!!!\n"},
        Refusal{"index before a short image",
                two,
                bytes({1}),
                {"9", "6", "2"},
                "No entry 9 in @ (entry count 2)\n  Exiting!!!\n"},
        Refusal{
            "offset inside the header", with_slot(two, 0, 3), sparse, {"0", "6", "2"}, BAD_FORMAT},
        Refusal{
            "offset inside the table", with_slot(two, 0, 19), sparse, {"0", "6", "2"}, BAD_FORMAT},
        Refusal{"offset past the end", with_slot(two, 1, 48), sparse, {"1", "6", "2"}, BAD_FORMAT},
        Refusal{"image one byte short", two, resized(sparse, 11), {"0", "6", "2"}, BAD_SOURCE},
        Refusal{"empty image", two, Bytes{}, {"1", "6", "2"}, BAD_SOURCE},
        Refusal{"short image before the room", two, resized(full, 11), {"0", "6", "2"}, BAD_SOURCE},
        Refusal{"no room before the next entry",
                tight_pair(),
                full,
                {"0", "6", "2"},
                "Not enough room for entry 0: needs 20 bytes, has 9\n  Exiting!!!\n"},
        Refusal{"one byte too many",
                tight_pair(),
                bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}),
                {"0", "6", "2"},
                "Not enough room for entry 0: needs 10 bytes, has 9\n  Exiting!!!\n"},
        Refusal{"the records of the entry below run into its place",
                with_slot(tight_pair(), 1, 27),
                sparse,
                {"1", "6", "2"},
                "Not enough room for entry 1: needs 7 bytes, has 0\n  Exiting!!!\n"},
        Refusal{"no room under another name",
                tight_pair(),
                full,
                {"65536", "6", "2"},
                "Not enough room for entry 0: needs 20 bytes, has 9\n  Exiting!!!\n"}));

TEST_F(PokeVek, ExactlyEnoughRoomIsEnough) {
  const Bytes file = tight_pair();
  const Bytes image = bytes({0, 0, 0, 0, 0, 0, 9, 8, 7, 0, 0, 0});  // 2 + 7 bytes
  ASSERT_EQ(poke_into(file, image, "0", "6", "2").status, 0);
  Bytes expected = file;
  const Bytes records = bytes({0xFF, 0xFF, 0, 0, 3, 0, 9, 8, 7});
  // Entry 0 starts at 20, after 12 bytes of header and two slots; the 9 bytes written end exactly
  // where entry 1 begins, at 29.
  std::copy(records.begin(), records.end(), expected.begin() + 20);
  EXPECT_EQ(hex(read_file(vek)), hex(expected));
}

TEST_F(PokeVek, AnEntryWhoseRecordsRunIntoTheNextMayBeWrittenWithinItsRoom) {
  // Entry 1 starts at entry 0's last record: entry 0 has 7 bytes of its own.
  const Bytes file = with_slot(tight_pair(), 1, 27);
  ASSERT_EQ(poke_into(file, sparse, "0", "6", "2").status, 0);
  Bytes expected = file;
  // Seven bytes from offset 20 fill 20 to 26, the last place before entry 1's new start; one byte
  // more would change entry 1.
  const Bytes records = bytes({0xFF, 0xFF, 2, 0, 1, 0, 3});
  std::copy(records.begin(), records.end(), expected.begin() + 20);
  EXPECT_EQ(hex(read_file(vek)), hex(expected)) << "entry 1's bytes, from 27, are as they were";
}

}  // namespace
}  // namespace vek::test
