/*
 * Builds VEK files in memory, places their entries by hand so that they overlap or just miss, and
 * checks which entry entry_reaching_into() names. Both tests go through into(), which asks the
 * overload that scans the table and the one that uses sorted places, and requires the same answer
 * from them.
 */
#include "vek/overlap.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// Rows wider than the blocks the fields are read in, so that the walk skips from block to block.
constexpr unsigned WIDE = 40000, ROWS = 3;

Intrusion into(const Bytes& file, unsigned index) {
  File f = test::memory_file(file);
  const VekHeader header = decode_header(file.data());
  const AddressTable table(file.data() + HEADER_SIZE, header.entry_count);
  const std::uint32_t offset = table.slot(static_cast<std::uint16_t>(index));
  const Intrusion found = entry_reaching_into(f, header, table, offset, file.size());
  // Looking through the places sorted once finds the same.
  std::vector<std::uint32_t> offsets;
  for (unsigned i = 0; i < header.entry_count; ++i) {
    offsets.push_back(table.slot(static_cast<std::uint16_t>(i)));
  }
  const Intrusion through_sorted =
      entry_reaching_into(f, header, PlacesByOffset(offsets), offset, file.size());
  EXPECT_EQ(through_sorted.read_failed, found.read_failed);
  EXPECT_EQ(through_sorted.entry, found.entry);
  return found;
}

TEST(EntryReachingInto, FindsTheRecordsOfAnEntryBelowThatRunIntoThePlace) {
  test::VekFile f;
  f.width = WIDE;
  f.height = ROWS;
  const Bytes dense(std::size_t{WIDE} * ROWS, 7);
  f.add_entry(test::reference_entry(dense, WIDE, ROWS));  // 3 records of 40004 bytes
  f.add_entry(test::reference_entry(dense, WIDE, ROWS));
  f.add_entry(test::reference_entry(dense, WIDE, ROWS));
  // Length of one entry: 3 * 40004 = 120012 bytes. A slot of entry - 1 therefore lies on the last
  // byte of the entry stored at 0.
  const std::uint32_t entry = 3 * (4 + WIDE);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> slots;  // positions in the body
    unsigned index;
    std::optional<std::uint16_t> found;
  };
  // In the case of the lowest index the place is 5: entry 1, at 0, runs into it, while entry 3
  // shares the offset and does not count. In the last case entry 1 starts among pixel bytes of 7,
  // which read as lead and run 0x0707 = 1799, so it reaches the place too, and entry 0 wins by its
  // index.
  const Case cases[] = {
      {"entries one after another", {0, entry, 2 * entry}, 1, std::nullopt},
      {"the first entry", {0, entry, 2 * entry}, 0, std::nullopt},
      {"one byte into the last record", {0, entry - 1, 2 * entry}, 1, 0},
      {"into the first record", {0, 5, 2 * entry}, 1, 0},
      {"the lowest index of those that reach", {5, 0, 2 * entry, 5}, 0, 1},
      {"a shared offset is no overlap", {0, 0, entry}, 1, std::nullopt},
      {"an entry two below, through the one between", {0, entry - 8, entry - 4}, 2, 0},
  };
  for (const Case& c : cases) {
    f.slots = c.slots;
    const Intrusion found = into(f.bytes(), c.index);
    EXPECT_FALSE(found.read_failed) << c.what;
    EXPECT_EQ(found.entry, c.found) << c.what;
  }
}

TEST(EntryReachingInto, RecordsEndAtTheFirstThatDoesNotDecode) {
  test::VekFile f;
  f.width = WIDE;
  f.height = ROWS;
  Bytes records = test::reference_entry(Bytes(std::size_t{WIDE} * ROWS, 7), WIDE, ROWS);
  const std::size_t second = 4 + WIDE;
  records[second] = 0x50;  // lead 40016: past the row
  records[second + 1] = 0x9C;
  f.body = records;
  // Entry 1 starts inside the second record, which does not decode; then inside the first.
  f.slots = {0, static_cast<std::uint32_t>(second + 10)};
  // The walk stops at 40004, where the bad record starts, and the place is at 40014: not reached.
  EXPECT_EQ(into(f.bytes(), 1).entry, std::nullopt);
  f.slots = {0, static_cast<std::uint32_t>(second - 1)};
  // The place is now at 40003, inside the first record, which decodes and ends at 40004.
  EXPECT_EQ(into(f.bytes(), 1).entry, 0);
}

}  // namespace
}  // namespace vek
