/*
 * Commits batches of changes with put_batch into in-memory VEK files and compares the bytes left
 * with an expected file. Each test starts from the same three-entry file, in which entries 0 and 2
 * share one place and entry 1 is stored last. Encodings go into source files, a list of changes
 * says where each lies and which run of the slot list is its, and the result is checked against
 * reference patches, hand-built bytes or another run. The refusal test checks instead that the
 * length and the first bytes stay as they were.
 */
#include "vek/write/batch_put.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

constexpr unsigned WIDTH = 8;
constexpr unsigned HEIGHT = 3;

using test::slot_of;

TEST(PutBatch, TwoPlacesWrittenInPlaceLeaveWhatPutsOneByOneWould) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  const Bytes small = Bytes(WIDTH * HEIGHT, 0);     // fits the shared place
  const Bytes dense = Bytes(WIDTH * HEIGHT, 0x33);  // grows entry 1, stored last, in place
  const Bytes a = test::reference_entry(small, WIDTH, HEIGHT);
  const Bytes b = test::reference_entry(dense, WIDTH, HEIGHT);
  Bytes encodings = a;
  encodings.insert(encodings.end(), b.begin(), b.end());
  const File source = test::memory_file(encodings);
  File vek = test::memory_file(file);
  // The list {0, 2, 1} passed below is cut by these runs: two slots from index 0 give slots 0 and
  // 2, one from index 2 gives slot 1.
  std::vector<BatchChange> changes = {
      {.length = a.size(),
       .offset = slot_of(file, 0),
       .slots_at = 0,
       .slot_count = 2,
       .in_place = true},
      {.length = b.size(),
       .source_at = a.size(),
       .offset = slot_of(file, 1),
       .slots_at = 2,
       .slot_count = 1,
       .in_place = true},
  };
  const BatchResult result = put_batch(vek, file.size(), source, changes, {0, 2, 1});
  EXPECT_EQ(result.status, PutStatus::done);
  // The second patch starts from the first one's output, as two single puts would. Equality also
  // shows that the temporary copies past the end were cut off.
  Bytes expected = test::reference_patch(file, 0, small, WIDTH, HEIGHT).file;
  expected = test::reference_patch(expected, 1, dense, WIDTH, HEIGHT).file;
  EXPECT_EQ(test::hex(test::contents(vek)), test::hex(expected));
}

TEST(PutBatch, EncodingsInAFileEachCopiedOnThreadsLeaveWhatOneFileOnOneThreadDoes) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  const Bytes a = test::reference_entry(Bytes(WIDTH * HEIGHT, 0), WIDTH, HEIGHT);
  const Bytes b = test::reference_entry(Bytes(WIDTH * HEIGHT, 0x33), WIDTH, HEIGHT);
  const Bytes c = test::reference_entry(Bytes(WIDTH * HEIGHT, 0x21), WIDTH, HEIGHT);
  // Entry 0's place (shared with 2) in place, entry 1 in place growing the file: its copy then
  // lies past its new end; each encoding placed apart from the start of a file of its own.
  const auto changes = [&](bool apart) {
    // When apart, the sources are used out of order (2, then 0) and source 1 by neither change, so
    // a copy taken from the wrong file shows in the bytes.
    return std::vector<BatchChange>{
        {.length = a.size(),
         .source_at = apart ? 5u : 0u,
         .offset = slot_of(file, 0),
         .slots_at = 0,
         .slot_count = 2,
         .source = static_cast<std::uint16_t>(apart ? 2 : 0),
         .in_place = true},
        {.length = b.size(),
         .source_at = apart ? 0u : a.size(),
         .offset = slot_of(file, 1),
         .slots_at = 2,
         .slot_count = 1,
         .in_place = true},
    };
  };
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  File one_vek = test::memory_file(file);
  std::vector<BatchChange> one = changes(false);
  ASSERT_EQ(put_batch(one_vek, file.size(), test::memory_file(both), one, {0, 2, 1}).status,
            PutStatus::done);
  Bytes shifted(5 + a.size(), 0xEE);  // 5 bytes before the encoding that are not its
  std::copy(a.begin(), a.end(), shifted.begin() + 5);
  const File sources[] = {test::memory_file(b), test::memory_file(c), test::memory_file(shifted)};
  // With two changes, 8 jobs are capped at 4 by the writer and then at 2 by the number of changes.
  for (const unsigned jobs : {1u, 2u, 8u}) {
    File vek = test::memory_file(file);
    // Built anew each round, because the commit writes copy_at into the list it is given.
    std::vector<BatchChange> apart = changes(true);
    const BatchResult result = put_batch(vek, file.size(), sources, apart, {0, 2, 1}, jobs);
    EXPECT_EQ(result.status, PutStatus::done) << jobs;
    EXPECT_EQ(test::hex(test::contents(vek)), test::hex(test::contents(one_vek))) << jobs;
  }
}

TEST(PutBatch, AGrownPlaceMovesEverySlotNamedAndKeepsTheOldBytes) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  const Bytes dense = Bytes(WIDTH * HEIGHT, 0x44);
  const Bytes b = test::reference_entry(dense, WIDTH, HEIGHT);
  const File source = test::memory_file(b);
  File vek = test::memory_file(file);
  // Without in_place the change is a grown one: its copy stays at the old end of the file and the
  // old place is not written.
  std::vector<BatchChange> changes = {
      {.length = b.size(), .offset = slot_of(file, 0), .slots_at = 1, .slot_count = 2}};
  // The change's slots from the middle of the list: the others are not its.
  const BatchResult result = put_batch(vek, file.size(), source, changes, {1, 0, 2, 1});
  EXPECT_EQ(result.status, PutStatus::done);
  EXPECT_EQ(changes[0].copy_at, file.size());
  const auto end = static_cast<std::uint32_t>(file.size());
  // Slots 0 and 2 both move to the old end; slot 1, listed on either side of them, must keep its
  // offset.
  Bytes expected = test::with_slot(test::with_slot(file, 0, end), 2, end);
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(test::hex(test::contents(vek)), test::hex(expected));
}

TEST(PutBatch, ACopyBeyondWhatASlotCanNameIsRefusedBeforeAnyWrite) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  File vek = test::memory_file(file);
  // The first copy would start at 4294967292, which 32 bits can hold; the second, 32 bytes on, at
  // 4294967324, which they cannot.
  const std::uint64_t size = (std::uint64_t{1} << 32) - 4;
  ASSERT_EQ(::ftruncate(vek.descriptor(), static_cast<off_t>(size)), 0);
  const File source = test::memory_file(Bytes(64, 1));
  // The first copy still starts within reach; the second would not.
  std::vector<BatchChange> changes = {
      {.length = 32, .offset = slot_of(file, 0), .slots_at = 0, .slot_count = 2},
      {.length = 32, .source_at = 32, .offset = slot_of(file, 1), .slots_at = 2, .slot_count = 1},
  };
  const BatchResult result = put_batch(vek, size, source, changes, {0, 2, 1});
  EXPECT_EQ(result.status, PutStatus::out_of_reach);
  // An unchanged length shows that the refusal came before space for the copies was reserved.
  EXPECT_EQ(vek.size(), size);
  EXPECT_EQ(test::first_bytes(vek, file.size()), file);
}

}  // namespace
}  // namespace vek
