/*
 * Checks put_entry byte for byte against files built or patched by the reference helpers, so that
 * a stray byte or a leftover tail shows up as a difference. Most tests go through put, which works
 * on fresh memory files; the last one calls put_entry itself because its file is too long to
 * compare whole.
 */
#include "vek/write/put.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

constexpr unsigned WIDTH = 8;
constexpr unsigned HEIGHT = 3;

struct PutRun {
  PutResult result;
  Bytes file;
};

// Both files are made anew for each call, so one run cannot affect the next. The layout status is
// checked with EXPECT because ASSERT works only in functions that return void.
PutRun put(const Bytes& file, unsigned index, const Bytes& image, PutMode mode) {
  File vek = test::memory_file(file);
  File raw = test::memory_file(image);
  const LayoutRead read = read_layout(vek);
  EXPECT_EQ(read.status, LayoutStatus::ok);
  PutRun run{put_entry(vek, read.layout, static_cast<std::uint16_t>(index), raw, mode), {}};
  run.file = test::contents(vek);
  return run;
}

// An image of 8 * 3 = 24 equal bytes. The tests use nonzero values where they need an encoding too
// long for entry 0.
Bytes dense(std::uint8_t value) {
  return Bytes(WIDTH * HEIGHT, value);
}

TEST(PutEntry, InPlaceWritesWhatPokeVekWrites) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  struct Case {
    const char* what;
    unsigned index;
    Bytes image;
  };
  const Case cases[] = {
      {"the same image", 0, test::sample_image(WIDTH, HEIGHT, 1)},
      {"a shorter one", 1, Bytes(WIDTH * HEIGHT, 0)},
      {"the entry stored last, growing", 1, dense(7)},
      {"through a shared place", 2, test::sample_image(WIDTH, HEIGHT, 3)},
  };
  for (const Case& c : cases) {
    const test::Patch expected = test::reference_patch(file, c.index, c.image, WIDTH, HEIGHT);
    // The reference has to accept the image in place first, or it gives no file to compare with.
    ASSERT_EQ(expected.outcome, test::Outcome::ok) << c.what;
    // Grow must give the same bytes as in_place here, as it moves an entry only when the encoding
    // does not fit.
    for (const PutMode mode : {PutMode::in_place, PutMode::grow}) {
      const PutRun run = put(file, c.index, c.image, mode);
      EXPECT_EQ(run.result.status, PutStatus::done) << c.what;
      EXPECT_EQ(run.result.left, Leftover::nothing) << c.what;
      EXPECT_EQ(test::hex(run.file), test::hex(expected.file)) << c.what << ": no tail is left";
    }
  }
}

TEST(PutEntry, AnEncodingLongerThanTheRoomIsRefusedUnlessItMayGrow) {
  const test::VekFile f = test::three_entries(WIDTH, HEIGHT);
  const Bytes file = f.bytes();
  const test::Patch expected = test::reference_patch(file, 0, dense(5), WIDTH, HEIGHT);
  // Guards the premise of the test: dense(5) really is too long for the room of entry 0.
  ASSERT_EQ(expected.outcome, test::Outcome::no_room);

  const PutRun refused = put(file, 0, dense(5), PutMode::in_place);
  EXPECT_EQ(refused.result.status, PutStatus::no_room);
  EXPECT_EQ(refused.result.needs, expected.needs);
  EXPECT_EQ(refused.result.room, expected.room);
  EXPECT_EQ(refused.file, file);

  // Grown: the encoding is appended and every slot of the place names it, slot 2 as slot 0;
  // unshared, slot 0 alone names it and slot 2 keeps the old image.
  const Bytes encoding = test::reference_entry(dense(5), WIDTH, HEIGHT);
  // The length before the put is where the appended encoding starts, and so the value the
  // rewritten slots must hold.
  const auto end = static_cast<std::uint32_t>(file.size());
  for (const PutMode mode : {PutMode::grow, PutMode::grow_unshared}) {
    const bool unshared = mode == PutMode::grow_unshared;
    const PutRun grown = put(file, 0, dense(5), mode);
    EXPECT_EQ(grown.result.status, PutStatus::done);
    EXPECT_EQ(grown.result.offset, file.size());
    Bytes want = test::with_slot(file, 0, end);
    if (!unshared) want = test::with_slot(want, 2, end);
    // Nothing but the slots changes in the old bytes: the former encoding of entry 0 stays where
    // it was, which is why slot 2 can still show it in the unshared case.
    want.insert(want.end(), encoding.begin(), encoding.end());
    EXPECT_EQ(test::hex(grown.file), test::hex(want)) << unshared;
    EXPECT_EQ(test::reference_extract(grown.file, 0).raw, dense(5));
    EXPECT_EQ(test::reference_extract(grown.file, 2).raw,
              unshared ? test::sample_image(WIDTH, HEIGHT, 1) : dense(5));
  }
}

TEST(PutEntry, AnEntryThatCannotBeReachedChangesNothing) {
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  // The entries are 0 to 2, so 3 is the first index out of range.
  const PutRun run = put(file, 3, dense(1), PutMode::grow);
  EXPECT_EQ(run.result.status, PutStatus::unlocated);
  EXPECT_EQ(run.result.located, LocateStatus::no_entry);
  EXPECT_EQ(run.file, file);
}

TEST(PutEntry, ACopyBeyondWhatASlotCanNameIsRefusedBeforeAnyWrite) {
  // A sparse file a little over 4 GiB long: the copy could not be named by a slot.
  const Bytes file = test::three_entries(WIDTH, HEIGHT).bytes();
  File vek = test::memory_file(file);
  // 2^32 + 16 is 4294967312, while a 4-byte slot holds at most 4294967295.
  const std::uint64_t size = (std::uint64_t{1} << 32) + 16;
  ASSERT_EQ(::ftruncate(vek.descriptor(), static_cast<off_t>(size)), 0);
  File raw = test::memory_file(dense(9));
  ASSERT_TRUE(vek.seek(0));
  const LayoutRead read = read_layout(vek);
  ASSERT_EQ(read.status, LayoutStatus::ok);
  // Even an in_place put is refused, though the entry itself lies near the start, because the new
  // image is first copied past the end of the file and a slot must name that copy.
  const PutResult result = put_entry(vek, read.layout, 1, raw, PutMode::in_place);
  EXPECT_EQ(result.status, PutStatus::out_of_reach);
  EXPECT_EQ(vek.size(), size);
  // Only the original bytes are compared; the rest is the hole made by ftruncate.
  EXPECT_EQ(test::first_bytes(vek, file.size()), file);
}

}  // namespace
}  // namespace vek
