/*
 * Builds small files of the format in memory and checks what read_layout and survey_entries say
 * about them. One table-driven test takes each case through both calls in that order, since the
 * survey needs the layout read first, and compares the report of each entry and then the totals
 * for the file. The other tests check the header, pad and table read back, the messages for files
 * too short to hold them, and a table of 65535 slots.
 */
#include "vek/survey.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// Hand-written bytes and messages further down repeat these two values: the headers of the cases
// without entries hold 8 and 3, and the problem texts say "8 bytes". A change here has to be
// carried through to them and to the stored rows.
constexpr unsigned W = 8;
constexpr unsigned H = 3;

// Three rows of width 8 as stored, made by hand so that each case shows its fault.
const Bytes CANONICAL = test::bytes({0xFF, 0xFF, 2, 0, 3, 0, 5, 0, 7, 0xFF, 0xFF});
// The run 0, 5, 7 starts with a zero, so encoding it alone gives lead 1 and run 2 instead of lead
// 0 and run 3, and is_canonical refuses it.
const Bytes NOT_CANONICAL = test::bytes({0xFF, 0xFF, 2, 0, 3, 0, 0, 5, 7, 0xFF, 0xFF});
// Row 0 has lead 0 and a run of no bytes, 4 bytes where the empty marker takes 2: the entry
// decodes whole, in 4 + 2 + 2 = 8 bytes, but is not canonical.
const Bytes EMPTY_RUN = test::bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
// The run 5, 7, 0 ends in a zero: encoded again it keeps 2 of its 3 bytes.
const Bytes TRAILING_ZERO = test::bytes({0xFF, 0xFF, 2, 0, 3, 0, 5, 7, 0, 0xFF, 0xFF});
const Bytes BLANK = test::bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});

// What one entry's report should hold. The offset is not listed, as the test takes it from the
// table that was read.
struct Expected {
  std::optional<std::uint64_t> stored;
  // Measured between offsets in the table, so a broken entry can have one too; empty for the
  // entries at the greatest offset, shared or not.
  std::optional<std::uint64_t> room;
  bool canonical;
  std::vector<std::uint16_t> shares;
  std::string problem;
};

struct Case {
  const char* name;
  Bytes file;
  std::vector<Expected> entries;
  // A broken entry still covers the records before its bad one: in an 11-byte entry whose row 1 is
  // bad, the 2 bytes of row 0 count as covered and 9 are left.
  std::uint64_t unused;
  bool compact;
};

test::VekFile file_of(std::initializer_list<Bytes> entries) {
  test::VekFile f;
  f.width = W;
  f.height = H;
  for (const Bytes& entry : entries) f.add_entry(entry);
  return f;
}

// The header and table stay as they were, so no slot names the added bytes.
Bytes with_tail(Bytes file, const Bytes& tail) {
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// A file laid out by hand: `slots` are positions in `body`.
Bytes laid_out(std::vector<std::uint32_t> slots, std::initializer_list<Bytes> pieces) {
  // Starts without entries, so that body and slots can be set apart from each other: slots may
  // then share a piece, skip bytes or run backwards.
  test::VekFile f = file_of({});
  for (const Bytes& piece : pieces) f.body.insert(f.body.end(), piece.begin(), piece.end());
  f.slots = std::move(slots);
  return f.bytes();
}

std::vector<Case> cases() {
  const test::VekFile two = file_of({CANONICAL, CANONICAL});
  // The with_slot cases give offsets from the start of the file, unlike the slots of laid_out.
  // Here body + 22 is 42, the file's length: offset_problem lets it pass, and the walk then finds
  // no bytes for row 0. With 9000 in slot 1, entry 0 has room 9000 - 20 = 8980, although the file
  // ends at 42.
  const std::uint32_t body = two.body_offset();  // 20
  return {
      {"compact", two.bytes(), {{11, 11, true, {}, ""}, {11, {}, true, {}, ""}}, 0, true},
      {"no entries", test::bytes({0, 0, 0, 0, 8, 0, 3, 0, 0, 0, 0, 0}), {}, 0, true},
      {"no entries, bytes after the table",
       test::bytes({0, 0, 0, 0, 8, 0, 3, 0, 0, 0, 0, 0, 1}),
       {},
       1,
       false},
      {"bytes after the last",
       with_tail(two.bytes(), {1, 2, 3}),
       {{11, 11, true, {}, ""}, {11, {}, true, {}, ""}},
       3,
       false},
      {"a gap between two",
       laid_out({0, 14}, {CANONICAL, {0, 0, 0}, CANONICAL}),
       {{11, 14, true, {}, ""}, {11, {}, true, {}, ""}},
       3,
       false},
      {"stored out of index order",
       laid_out({11, 0}, {CANONICAL, BLANK}),
       {{6, {}, true, {}, ""}, {11, 11, true, {}, ""}},
       0,
       false},
      {"a shared offset, laid out as pack lays it",
       laid_out({0, 0, 11}, {CANONICAL, BLANK}),
       {{11, 11, true, {1}, ""}, {11, 11, true, {0}, ""}, {6, {}, true, {}, ""}},
       0,
       true},
      {"a shared offset out of order",
       laid_out({11, 0, 11}, {CANONICAL, BLANK}),
       {{6, {}, true, {2}, ""}, {11, 11, true, {}, ""}, {6, {}, true, {0}, ""}},
       0,
       false},
      {"records poke_vek would write otherwise",
       file_of({NOT_CANONICAL, EMPTY_RUN, TRAILING_ZERO}).bytes(),
       {{11, 11, false, {}, ""}, {8, 8, false, {}, ""}, {11, {}, false, {}, ""}},
       0,
       false},
      {"lead and run pass the row",
       file_of({test::bytes({0xFF, 0xFF, 6, 0, 3, 0, 1, 2, 3, 0xFF, 0xFF})}).bytes(),
       {{{}, {}, false, {}, "row 1: lead 6 + run 3 passes the row's 8 bytes"}},
       9,
       false},
      {"a run longer than the row",
       file_of({test::bytes({0, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0xFF})}).bytes(),
       {{{}, {}, false, {}, "row 0: lead 0 + run 9 passes the row's 8 bytes"}},
       15,
       false},
      {"a lead past the row",
       file_of({test::bytes({0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0})}).bytes(),
       {{{}, {}, false, {}, "row 2: lead 9 passes the row's 8 bytes"}},
       4,
       false},
      {"cut short in a run",
       file_of({test::bytes({0xFF, 0xFF, 2, 0, 3, 0, 5, 0})}).bytes(),
       {{{}, {}, false, {}, "row 1: cut short at the end of the file"}},
       6,
       false},
      {"cut short in a field",
       file_of({test::bytes({0xFF, 0xFF, 0xFF})}).bytes(),
       {{{}, {}, false, {}, "row 1: cut short at the end of the file"}},
       1,
       false},
      {"an offset at the end of the file",
       test::with_slot(two.bytes(), 1, body + 22),
       {{11, 22, true, {}, ""}, {{}, {}, false, {}, "row 0: cut short at the end of the file"}},
       11,
       false},
      {"an offset inside the table",
       test::with_slot(two.bytes(), 0, 19),
       {{{}, 12, false, {}, "offset 19 is inside the header or table"}, {11, {}, true, {}, ""}},
       11,
       false},
      {"an offset past the end",
       test::with_slot(two.bytes(), 1, 9000),
       {{11, 8980, true, {}, ""},
        {{}, {}, false, {}, "offset 9000 is past the end of the file (42 bytes)"}},
       11,
       false},
  };
}

TEST(Survey, ReportsEveryEntryAndHowTheyLie) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    File file = test::memory_file(c.file);
    const LayoutRead read = read_layout(file);
    // The faults of these cases lie in the entries, not in the header or table, so the layout has
    // to come out whole even where an entry is broken.
    ASSERT_EQ(read.status, LayoutStatus::ok) << read.problem;
    const std::optional<FileSurvey> found = survey_entries(file, read.layout);
    // A broken entry is reported inside the survey; no value would mean that a read failed.
    ASSERT_TRUE(found);
    ASSERT_EQ(found->entries.size(), c.entries.size());
    for (std::uint16_t i = 0; i < c.entries.size(); ++i) {
      const EntryReport& got = found->entries[i];
      const Expected& want = c.entries[i];
      // Reports are made in order of offset and then put back by index; the cases stored out of
      // index order would show a mix-up here.
      EXPECT_EQ(got.offset, read.layout.offsets[i]);
      EXPECT_EQ(got.stored, want.stored) << "entry " << i;
      EXPECT_EQ(got.room, want.room) << "entry " << i;
      EXPECT_EQ(got.canonical, want.canonical) << "entry " << i;
      EXPECT_EQ(shares_of(*found, i), want.shares) << "entry " << i;
      EXPECT_EQ(got.problem, want.problem) << "entry " << i;
    }
    EXPECT_EQ(found->unused_bytes, c.unused);
    EXPECT_EQ(found->compact, c.compact);
  }
}

TEST(ReadLayout, GivesTheHeaderThePadAndTheTable) {
  // The entries take 11 and 8 bytes after a table ending at 12 + 2 * 4 = 20, which gives the
  // offsets 20 and 31 and the length 39 expected below.
  test::VekFile f = file_of({CANONICAL, EMPTY_RUN});
  f.magic = test::bytes({1, 2, 3, 4});
  f.tail = test::bytes({0xAB, 0xCD});
  File file = test::memory_file(f.bytes());
  const LayoutRead read = read_layout(file);
  ASSERT_EQ(read.status, LayoutStatus::ok);
  EXPECT_EQ(read.layout.header.width, W);
  EXPECT_EQ(read.layout.header.height, H);
  EXPECT_EQ(read.layout.header.entry_count, 2);
  EXPECT_EQ(read.layout.pad, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 0xAB, 0xCD}));
  EXPECT_EQ(read.layout.file_size, 20u + 11 + 8);
  EXPECT_EQ(read.layout.offsets, (std::vector<std::uint32_t>{20, 31}));
}

TEST(ReadLayout, SaysWhyAHeaderOrTableIsBroken) {
  const Bytes two = file_of({CANONICAL, CANONICAL}).bytes();
  // The lengths stand at the edges: 11 is one byte short of a header, 12 holds the header and
  // nothing of the table, and 19 is one byte short of the table's end at 20.
  const struct {
    Bytes file;
    const char* problem;
  } cases[] = {
      {{}, "the file has 0 bytes, less than the 12 of a header"},
      {test::resized(two, 11), "the file has 11 bytes, less than the 12 of a header"},
      {test::resized(two, 12),
       "the table of 2 entries ends at byte 20, past the end of the file (12 bytes)"},
      {test::resized(two, 19),
       "the table of 2 entries ends at byte 20, past the end of the file (19 bytes)"},
  };
  for (const auto& c : cases) {
    File file = test::memory_file(c.file);
    const LayoutRead read = read_layout(file);
    EXPECT_EQ(read.status, LayoutStatus::broken);
    EXPECT_EQ(read.problem, c.problem);
  }
}

// A 1 by 1 picture whose 65535 slots all name byte 12 + 4 * 65535 = 262152, where the single empty
// row of 2 bytes ends the file.
TEST(ReadLayout, ReadsAFileOfTheLargestTable) {
  Bytes file = test::bytes({0, 0, 0, 0, 1, 0, 1, 0, 0xFF, 0xFF, 0, 0});
  for (unsigned i = 0; i < 65535; ++i) test::put_u32(file, 12 + 4 * 65535);
  test::put_u16(file, 0xFFFF);
  File f = test::memory_file(file);
  const LayoutRead read = read_layout(f);
  ASSERT_EQ(read.status, LayoutStatus::ok);
  const std::optional<FileSurvey> found = survey_entries(f, read.layout);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->groups.size(), 1u);
  // The shared offset is walked once and its report copied to each slot, the last one included.
  EXPECT_EQ(found->entries[65534].stored, 2u);
  // Only entry 0 moves the expected offset on, from 262152 by 2 to the end of the file; the later
  // entries share its group and are passed over.
  EXPECT_TRUE(found->compact);
}

}  // namespace
}  // namespace vek
