/*
 * Tests read_header() and locate_entry() on small files built in memory. The helper locate() runs
 * both and returns the status, the place and the bytes that follow the file's position, so a test
 * sees where the seek went as well as what was computed. Accepted files have tests of their own,
 * while the refusals share one parameterised test.
 */
#include "vek/entry.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// A file of width 4, height 1 and three entries, stored out of order, the second twice.
Bytes three_entries() {
  // The records take 5, 2 and 8 bytes. After a 12-byte header and three 4-byte slots the body
  // starts at 24, so they lie at 24, 29 and 31, and the file ends at 39.
  test::VekFile f;
  f.width = 4;
  f.height = 1;
  f.add_entry(test::bytes({1, 0, 1, 0, 9}));
  f.add_entry(test::bytes({0xFF, 0xFF}));
  f.add_entry(test::bytes({0, 0, 4, 0, 1, 2, 3, 4}));
  Bytes file = f.bytes();
  // Slot 0 now names the last record stored, slot 2 the first.
  test::set_slot(file, 0, f.body_offset() + 7);
  test::set_slot(file, 2, f.body_offset());
  return file;
}

struct Located {
  LocateStatus status;
  EntryPlace place;
  Bytes at_entry;  // what follows the file's position afterwards
};

// Keeps the order the calls need: read_header() leaves the position at the table, which
// locate_entry() reads next. The file and the block end with this function, so the result holds
// copies.
Located locate(const Bytes& data, unsigned index) {
  File file = test::memory_file(data);
  WorkingBlock block;
  Located result{};
  const HeaderRead head = read_header(file);
  result.status = locate_entry(file, head, static_cast<std::uint16_t>(index), block, result.place);
  // Other statuses promise no position, so at_entry stays empty for them.
  if (result.status == LocateStatus::found) {
    std::uint8_t rest[64];
    const std::size_t got = file.read(rest, sizeof rest).value_or(0);
    result.at_entry.assign(rest, rest + got);
  }
  return result;
}

TEST(ReadHeader, DecodesTheFieldsAndZeroFillsAShortFile) {
  // Fields are stored low byte first: 0x40, 1 is 0x0140, or 320. The bytes around the three fields
  // are non-zero, so that a field decoded from the wrong place would show.
  File full = test::memory_file(test::bytes({9, 9, 9, 9, 0x40, 1, 0xC8, 0, 10, 0, 7, 7}));
  const HeaderRead head = read_header(full);
  EXPECT_EQ(head.status, ReadStatus::complete);
  EXPECT_EQ(head.header.width, 320);
  EXPECT_EQ(head.header.height, 200);
  EXPECT_EQ(head.header.entry_count, 10);

  File cut = test::memory_file(test::bytes({0, 0, 0, 0, 0x40, 1, 0xC8}));
  const HeaderRead short_head = read_header(cut);
  EXPECT_EQ(short_head.status, ReadStatus::cut_short);
  EXPECT_EQ(short_head.header.width, 320);
  EXPECT_EQ(short_head.header.height, 0xC8);  // the missing high byte reads as 0
  EXPECT_EQ(short_head.header.entry_count, 0);
}

TEST(LocateEntry, SeeksToTheOffsetInTheSlotWhateverTheOrder) {
  const Bytes file = three_entries();
  const std::uint32_t body = 12 + 3 * 4;
  const Located first = locate(file, 0);
  ASSERT_EQ(first.status, LocateStatus::found);
  EXPECT_EQ(first.place.offset, body + 7);
  EXPECT_EQ(first.place.next_offset, 0u) << "stored last";
  EXPECT_EQ(test::hex(first.at_entry), "00 00 04 00 01 02 03 04 ");

  // Slot 1 holds 29, and the nearest larger offset is 31, which is in slot 0. The search therefore
  // has to cover the whole table, not just the slots after the index.
  const Located middle = locate(file, 1);
  ASSERT_EQ(middle.status, LocateStatus::found);
  EXPECT_EQ(middle.place.offset, body + 5);
  EXPECT_EQ(middle.place.next_offset, body + 7);

  const Located last = locate(file, 2);
  ASSERT_EQ(last.status, LocateStatus::found);
  EXPECT_EQ(last.place.offset, body);
  EXPECT_EQ(last.place.next_offset, body + 5);
}

TEST(LocateEntry, RoomEndsAtTheNextLargerOffsetNotAtAnEqualOne) {
  test::VekFile f;
  f.width = 1;
  f.height = 1;
  f.add_entry(test::bytes({0xFF, 0xFF}));
  f.add_entry(test::bytes({0xFF, 0xFF}));
  // The slots now stand for offsets 24, 26 and 24. Taking the equal offset as the next one would
  // leave the entry a room of 0 bytes, where its own 2-byte record would not fit.
  f.slots.push_back(0);  // a third slot sharing the first entry's offset
  const Located shared = locate(f.bytes(), 2);
  ASSERT_EQ(shared.status, LocateStatus::found);
  EXPECT_EQ(shared.place.offset, f.body_offset());
  EXPECT_EQ(shared.place.next_offset, f.body_offset() + 2);
}

struct Refusal {
  const char* what;
  Bytes file;
  unsigned index;
  LocateStatus status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the object's bytes.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.what;
}

class LocateRefusals : public testing::TestWithParam<Refusal> {};

// Some cases hold two faults, and the status expected is that of the earlier check: the block,
// then the table, then the index, then the offset.
TEST_P(LocateRefusals, ReportTheFirstFault) {
  EXPECT_EQ(locate(GetParam().file, GetParam().index).status, GetParam().status) << GetParam().what;
}

// The valid 39-byte file that most cases damage. Cut to 11 bytes it ends inside the header, cut to
// 23 or 20 inside the table.
const Bytes good = three_entries();
const std::uint32_t table_end_offset = 12 + 3 * 4;

// A header of zeros asks for a block of 0 bytes and stops at no_memory. The case without entries
// therefore has width 5 and height 1, to get past the allocation and reach the index check.
INSTANTIATE_TEST_SUITE_P(
    Faults, LocateRefusals,
    testing::Values(
        Refusal{"empty file: a block of 0 bytes", Bytes{}, 0, LocateStatus::no_memory},
        Refusal{"header of zeros", Bytes(12, 0), 0, LocateStatus::no_memory},
        Refusal{"header cut short", test::resized(good, 11), 0, LocateStatus::bad_format},
        Refusal{"table cut short", test::resized(good, 23), 0, LocateStatus::bad_format},
        Refusal{"table cut short beats a bad index", test::resized(good, 20), 9,
                LocateStatus::bad_format},
        Refusal{"index at the entry count", good, 3, LocateStatus::no_entry},
        Refusal{"index far past the entry count", good, 65535, LocateStatus::no_entry},
        Refusal{"no entries at all", Bytes{0, 0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 0}, 0,
                LocateStatus::no_entry},
        Refusal{"bad index beats a bad offset", test::with_slot(good, 0, 1), 3,
                LocateStatus::no_entry},
        Refusal{"offset inside the header", test::with_slot(good, 1, 4), 1,
                LocateStatus::bad_format},
        Refusal{"offset inside the table", test::with_slot(good, 1, table_end_offset - 1), 1,
                LocateStatus::bad_format},
        Refusal{"offset past the end", test::with_slot(good, 1, 40), 1, LocateStatus::bad_format},
        Refusal{"offset far past the end", test::with_slot(good, 1, 0xFFFFFFFF), 1,
                LocateStatus::bad_format}));

TEST(LocateEntry, AcceptsOffsetsAtTheEdgesOfTheFile) {
  // Right after the table, and right at the end of the file (an entry that stores nothing).
  EXPECT_EQ(locate(test::with_slot(good, 1, table_end_offset), 1).status, LocateStatus::found);
  // The file is 39 bytes long, so 39 is the largest offset accepted; 40, among the refusals above,
  // is the first one too far.
  const Located at_end = locate(test::with_slot(good, 1, 39), 1);
  EXPECT_EQ(at_end.status, LocateStatus::found);
  EXPECT_TRUE(at_end.at_entry.empty());
}

}  // namespace
}  // namespace vek
