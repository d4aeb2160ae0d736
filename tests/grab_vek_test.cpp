// grab_vek end to end: the built program on VEK files written here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Compared byte for byte with the program's output, so the two spaces before `<RAW File Name>` and
// the four exclamation marks matter.
const std::string USAGE =
    "Usage GRAB_VEK.EXE <VEK File Name> <entry to dump>  <RAW File Name>\nExiting!!!!\n";
const std::string BAD_FORMAT = "Incorrect file format\n  Exiting!!!\n";
const std::string NO_MEMORY = "Couldn't alloc memory for address table\n  Exiting!!!\n";

// The whole output of a successful run, for example `Width: 37, Height: 11` on the second line. It
// doesn't name the entry, so a test must also compare the RAW file to know that the right one was
// extracted.
std::string dumped(const std::string& raw, unsigned width, unsigned height) {
  return "Data dumped to file " + raw + "\nWidth: " + std::to_string(width) +
         ", Height: " + std::to_string(height) + "\n";
}

class GrabVek : public testing::Test {
 protected:
  // Puts the program's path before `args`, so the tests list just what a user would type. The
  // check of standard error is an EXPECT, which records a failure but still returns the result for
  // the caller's own checks.
  RunResult grab(const std::vector<std::string>& args) {
    std::vector<std::string> argv{grab_vek_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv);
    EXPECT_EQ(result.err, "") << "nothing goes to standard error";
    return result;
  }

  // Writes `file` as the VEK file and extracts `entry` from it.
  RunResult grab_from(const Bytes& file, const std::string& entry) {
    // The RAW file of an earlier call is left in place, so a test that calls this repeatedly also
    // shows that old contents don't survive.
    write_file(vek, file);
    return grab({vek, entry, raw});
  }

  // Must stay declared before `vek` and `raw`: members are initialized in declaration order, and
  // both of those call `dir.path`.
  TempDir dir;
  const std::string vek = dir.path("pics.vek");
  const std::string raw = dir.path("pic.raw");
};

// Three entries of 37 x 11 with margins, blank rows and zeros inside the runs.
struct Sample {
  VekFile file;
  std::vector<Bytes> images;
};

// Keeps the source images beside the file built from them, so a test can compare an extracted
// entry with `images[entry]`. Other sizes can be asked for, such as 3 x 2 for the broken files and
// 65535 x 2 for the widest rows.
Sample sample(unsigned width = 37, unsigned height = 11) {
  Sample s;
  s.images = sample_images(width, height, 3, 1);
  s.file = canonical_file(width, height, s.images);
  return s;
}

TEST_F(GrabVek, ExtractsEachEntryAndReportsItsSize) {
  const Sample s = sample();
  write_file(vek, s.file.bytes());
  for (unsigned entry = 0; entry < 3; ++entry) {
    const RunResult r = grab({vek, std::to_string(entry), raw});
    EXPECT_EQ(r.out, dumped(raw, 37, 11));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(raw), s.images[entry]) << "entry " << entry;
  }
  EXPECT_EQ(read_file(vek), s.file.bytes()) << "the VEK file is only read";
}

TEST_F(GrabVek, ArgumentsAfterTheThirdAreIgnored) {
  const Sample s = sample();
  write_file(vek, s.file.bytes());
  const RunResult r = grab({vek, "2", raw, "extra", "more"});
  EXPECT_EQ(r.out, dumped(raw, 37, 11));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(raw), s.images[2]);
}

// The number wraps to 16 bits: 65536 and 131072 both leave 0, while 65537 leaves 1. Text without
// digits counts as 0 and is no error.
TEST_F(GrabVek, EntryNumbersAreTakenModulo65536AndLettersAreZero) {
  const Sample s = sample();
  write_file(vek, s.file.bytes());
  for (const char* entry : {"abc", "65536", " +0", "131072"}) {
    // Overwrites the previous pass's output. Without this, a run that wrote nothing would still
    // find the right image in the RAW file.
    write_file(raw, bytes({1}));
    const RunResult r = grab({vek, entry, raw});
    EXPECT_EQ(r.status, 0) << entry;
    EXPECT_EQ(read_file(raw), s.images[0]) << entry;
  }
  EXPECT_EQ(grab({vek, "65537", raw}).status, 0);
  EXPECT_EQ(read_file(raw), s.images[1]);
}

TEST_F(GrabVek, TooFewArgumentsPrintTheUsageAndTouchNothing) {
  write_file(vek, sample().file.bytes());
  // No argument, one, then two: each list is one short of the next, and the last lacks just the
  // RAW name.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {vek}, {vek, "0"}}) {
    const RunResult r = grab(args);
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_FALSE(exists(raw));
}

// The VEK file has to be opened before the RAW file is created or emptied; the opposite order
// would lose the three old bytes here, or leave an empty `new.raw` behind.
TEST_F(GrabVek, AMissingVekFileLeavesTheRawFileAlone) {
  write_file(raw, bytes({1, 2, 3}));
  const std::string missing = dir.path("missing.vek");
  const RunResult r = grab({missing, "0", raw});
  EXPECT_EQ(r.out, "Couldn't open " + missing + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(raw), bytes({1, 2, 3}));

  const RunResult fresh = grab({missing, "0", dir.path("new.raw")});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(exists(dir.path("new.raw")));
}

TEST_F(GrabVek, ARawFileThatCannotBeCreatedIsReported) {
  const Bytes file = sample().file.bytes();
  write_file(vek, file);
  // The first name lies in a directory that doesn't exist; the second is the temporary directory
  // itself, which can't be opened for writing.
  for (const std::string& bad : {dir.path("no/such/dir.raw"), dir.path("")}) {
    const RunResult r = grab({vek, "0", bad});
    EXPECT_EQ(r.out, "Couldn't open " + bad + " for writing\n  Exiting!!!\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(read_file(vek), file);
}

// A hard link and a symbolic link have names unlike the VEK file's, so comparing path strings
// would not catch them. The contents are checked after each run because opening the file with
// truncation before the test for sameness would already have destroyed it.
TEST_F(GrabVek, RefusesToWriteOverTheVekFileByAnyName) {
  const Bytes file = sample().file.bytes();
  write_file(vek, file);
  ASSERT_EQ(::link(vek.c_str(), dir.path("hard.vek").c_str()), 0);
  ASSERT_EQ(::symlink(vek.c_str(), dir.path("soft.vek").c_str()), 0);
  const std::string dotted = dir.path("./pics.vek");
  for (const std::string& name : {vek, dotted, dir.path("hard.vek"), dir.path("soft.vek")}) {
    const RunResult r = grab({vek, "0", name});
    EXPECT_EQ(r.out, "Couldn't open " + name + " for writing: it is the VEK file\n  Exiting!!!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(vek), file) << name;
  }
}

// A file of zero bytes gets the memory message, not the format one. The RAW file ends up empty,
// not untouched, which shows that it is opened before this failure is found.
TEST_F(GrabVek, AnEmptyVekFileFailsTheAllocationAndEmptiesTheRawFile) {
  write_file(raw, bytes({1, 2, 3}));
  for (const char* entry : {"0", "7"}) {
    const RunResult r = grab_from(Bytes{}, entry);
    EXPECT_EQ(r.out, NO_MEMORY);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exists(raw));
    EXPECT_TRUE(read_file(raw).empty());
  }
}

TEST_F(GrabVek, AnEntryPastTheTableIsNamedWithTheCount) {
  const Bytes file = sample().file.bytes();
  struct Case {
    const char* entry;
    const char* shown;
  };
  // Entry 3 is the first past a table of three. The message shows the number after wrapping, so -1
  // is reported as 65535.
  for (Case c : {Case{"3", "3"}, Case{"-1", "65535"}, Case{"1000", "1000"}}) {
    const RunResult r = grab_from(file, c.entry);
    EXPECT_EQ(r.out, std::string("No entry ") + c.shown + " in " + vek +
                         " (entry count 3)\n  Exiting!!!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(raw).empty());
  }
  // A header with no slots is a valid file with a count of 0, and is told apart from the file of
  // zero bytes, which fails with the memory message.
  VekFile none;
  none.width = 8;
  none.height = 2;
  EXPECT_EQ(grab_from(none.bytes(), "0").out,
            "No entry 0 in " + vek + " (entry count 0)\n  Exiting!!!\n");
}

TEST_F(GrabVek, FilesBeyondTheOld16BitBlockAreServedWhole) {
  // 20000 slots take 80000 bytes of table; 4 × 2 + 65535 is just past the old bound too.
  VekFile many;
  many.width = 100;
  many.height = 2;
  const Bytes image = sample_image(100, 2, 7);
  many.add_entry(reference_entry(image, 100, 2));
  // Slots 1 to 19999 repeat slot 0, so they share one stored entry. The entry added next gets slot
  // 20000, and its different image shows that the lookup reaches past the repeated slots.
  many.slots.resize(20000, many.slots[0]);
  many.add_entry(reference_entry(sample_image(100, 2, 8), 100, 2));
  EXPECT_EQ(grab_from(many.bytes(), "19999").status, 0);
  EXPECT_EQ(read_file(raw), image);
  EXPECT_EQ(grab_from(many.bytes(), "20000").status, 0);
  EXPECT_EQ(read_file(raw), sample_image(100, 2, 8));

  // 65535 is the largest width that 16 bits hold; two such rows make an image of 131070 bytes.
  const Sample wide = sample(65535, 2);
  EXPECT_EQ(grab_from(wide.file.bytes(), "2").out, dumped(raw, 65535, 2));
  EXPECT_EQ(read_file(raw), wide.images[2]);
}

// An offset equal to the file's size is accepted here because there is no row to read. With rows
// to read, the same offset is a format failure, as the last of the broken cases shows.
TEST_F(GrabVek, HeightZeroGivesAnEmptyImageEvenAtTheEndOfTheFile) {
  VekFile f;
  f.width = 5;
  f.height = 0;
  f.add_entry(Bytes{});  // its offset is the file's size
  const RunResult r = grab_from(f.bytes(), "0");
  EXPECT_EQ(r.out, dumped(raw, 5, 0));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists(raw));
  EXPECT_TRUE(read_file(raw).empty());
}

TEST_F(GrabVek, HeaderBytesTheToolsDoNotUseChangeNothing) {
  Sample s = sample();
  s.file.magic = bytes({0xFF, 0, 0x80, 7});
  s.file.tail = bytes({0xFF, 0xFF});
  const RunResult r = grab_from(s.file.bytes(), "1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(raw), s.images[1]);
}

TEST_F(GrabVek, WellFormedRecordsThatAreNotCanonicalDecodeToFullRows) {
  VekFile f;
  f.width = 6;
  f.height = 5;
  // Each record is a 16-bit lead, a 16-bit run length, low byte first, then the run's bytes; what
  // the record leaves of the row is filled with zeros. The first record has lead 0 and run 3,
  // giving 0 7 0 and three zeros of fill. FF FF stands for one blank row, which makes the fifth.
  f.add_entry(bytes({0, 0, 3, 0, 0, 7, 0,  // zeros at both ends of the run
                     3, 0, 0, 0,           // an empty run
                     6, 0, 0, 0,           // all lead
                     0, 0, 6, 0, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
  const RunResult r = grab_from(f.bytes(), "0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(read_file(raw)), hex(bytes({0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0})));
}

struct BrokenCase {
  const char* what;
  Bytes file;
  const char* entry;
  Bytes raw;  // what the RAW file holds afterwards
};

// GoogleTest finds this by argument type and uses it to show a parameter; without it, a case would
// be printed as the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.what;
}

class GrabVekBroken : public GrabVek, public testing::WithParamInterface<BrokenCase> {};

// Output is not undone on failure: whatever was decoded before the fault stays in the RAW file, so
// each case states those bytes exactly.
TEST_P(GrabVekBroken, IsAFormatFailureWithTheRowsBeforeIt) {
  const RunResult r = grab_from(GetParam().file, GetParam().entry);
  EXPECT_EQ(r.out, BAD_FORMAT) << GetParam().what;
  EXPECT_EQ(r.status, 1) << GetParam().what;
  EXPECT_EQ(hex(read_file(raw)), hex(GetParam().raw)) << GetParam().what;
}

// Width 4, height 3, one entry whose second row is `row`.
Bytes second_row_is(const Bytes& row) {
  VekFile f;
  f.width = 4;
  f.height = 3;
  // Lead 1, run 2, bytes 5 and 6: at width 4 this decodes to `first_row`. It takes 6 bytes and
  // starts at 16, after the 12-byte header and one 4-byte slot, so the second row starts at 22;
  // the cuts below are counted from there.
  Bytes entry = bytes({1, 0, 2, 0, 5, 6});
  entry.insert(entry.end(), row.begin(), row.end());
  entry.insert(entry.end(), {0xFF, 0xFF});
  f.add_entry(entry);
  return f.bytes();
}

const Bytes first_row = bytes({0, 5, 6, 0});
// Its header and three slots end at byte 24, so offset 11 is the last byte of the header and 23
// the last of the table.
const Bytes three_by_two = sample(3, 2).file.bytes();

// The expected bytes fix the order of the checks. A lead is written once it is known to fit,
// before the run is checked: lead 2 with run 3 at width 4 leaves two zeros after the first row,
// while lead 5 leaves none. A run is written only if all of it is there: cut after one of its two
// bytes, it adds nothing beyond the lead's zero. A cut table is a format failure even when the
// entry number is also too large.
INSTANTIATE_TEST_SUITE_P(
    Faults, GrabVekBroken,
    testing::Values(
        BrokenCase{"run longer than the width", second_row_is(bytes({0, 0, 5, 0, 1, 2, 3, 4, 5})),
                   "0", first_row},
        BrokenCase{"lead plus run past the width", second_row_is(bytes({2, 0, 3, 0, 1, 2, 3})), "0",
                   bytes({0, 5, 6, 0, 0, 0})},
        BrokenCase{"lead past the width", second_row_is(bytes({5, 0, 0, 0})), "0", first_row},
        BrokenCase{"lead filling the row, then a run", second_row_is(bytes({4, 0, 1, 0, 9})), "0",
                   bytes({0, 5, 6, 0, 0, 0, 0, 0})},
        BrokenCase{"cut in a lead", resized(second_row_is(bytes({1, 0, 1, 0, 9})), 16 + 6 + 1), "0",
                   first_row},
        BrokenCase{"cut in a run", resized(second_row_is(bytes({1, 0, 2, 0, 9, 9})), 16 + 6 + 5),
                   "0", bytes({0, 5, 6, 0, 0})},
        BrokenCase{"missing rows", resized(second_row_is(bytes({0xFF, 0xFF})), 16 + 6 + 2), "0",
                   bytes({0, 5, 6, 0, 0, 0, 0, 0})},
        BrokenCase{"header cut short", bytes({0, 0, 0, 0, 4, 0, 1, 0, 1}), "0", Bytes{}},
        BrokenCase{"table cut short", resized(three_by_two, 12 + 4 * 3 - 1), "0", Bytes{}},
        BrokenCase{"table cut short before a bad index", resized(three_by_two, 13), "9", Bytes{}},
        BrokenCase{"offset inside the header", with_slot(three_by_two, 1, 11), "1", Bytes{}},
        BrokenCase{"offset inside the table", with_slot(three_by_two, 1, 23), "1", Bytes{}},
        BrokenCase{"offset past the end",
                   with_slot(three_by_two, 1, static_cast<std::uint32_t>(three_by_two.size() + 1)),
                   "1", Bytes{}},
        BrokenCase{"an entry of rows at the end of the file",
                   with_slot(three_by_two, 1, static_cast<std::uint32_t>(three_by_two.size())), "1",
                   Bytes{}}));

TEST_F(GrabVek, AVekFileWithoutASizeCannotBeRead) {
  // A pipe has no size against which to check the entry's offset, and cannot be mapped.
  RunOptions piped;
  piped.stdin_pipe = sample().file.bytes();
  // Calls `run` directly because `grab` takes no options, so standard error is checked by hand
  // below.
  const RunResult r = run({grab_vek_path(), "/dev/stdin", "0", raw}, piped);
  EXPECT_EQ(r.out, "Couldn't read /dev/stdin\n  Exiting!!!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST_F(GrabVek, ADirectoryGivenAsTheVekFileCannotBeRead) {
  // It opens, but reading its header fails (EISDIR): a read failure, not an empty file.
  const RunResult r = grab({dir.path(""), "0", raw});
  EXPECT_EQ(r.out, "Couldn't read " + dir.path("") + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(GrabVek, AFullDiskIsReportedInsteadOfSuccess) {
  write_file(vek, sample().file.bytes());
  // `/dev/full` opens normally and fails on writing with ENOSPC, so the failure can only show
  // after the open has succeeded. The success message must not be printed before the writes are
  // known to have worked.
  const RunResult r = grab({vek, "0", "/dev/full"});
  EXPECT_EQ(r.out, "Couldn't write /dev/full\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace vek::test
