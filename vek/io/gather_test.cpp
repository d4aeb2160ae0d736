/*
 * Feeds GatheredWriter mixed pieces and compares the file's contents with a plain copy built
 * alongside, then checks where writing starts and that a failure lasts.
 */
#include "vek/io/gather.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"

namespace vek {
namespace {

using test::Bytes;

TEST(GatheredWriter, KeepsEveryPieceInOrder) {
  // More pieces than one writev takes, zeros longer than the zero block, and fields next to
  // fields, which are merged into one piece.
  const Bytes data = test::counting(5000);
  File file = test::memory_file();
  Bytes expected;
  {
    GatheredWriter out(file);
    for (std::size_t i = 0; i < 3000; ++i) {
      // `fields` ends with each round, so it needs the copy append_small makes; `data` outlives
      // the flush and can go by address.
      const std::uint8_t fields[4] = {std::uint8_t(i), std::uint8_t(i >> 8), 0xFF, 0xFF};
      out.append_small(fields, i % 2 ? 4 : 2);
      expected.insert(expected.end(), fields, fields + (i % 2 ? 4 : 2));
      // Rounds with no data and no zeros let fields meet: those of 21 and 22 merge into one piece
      // of 6 bytes.
      out.append(data.data() + i, i % 7);
      expected.insert(expected.end(), data.begin() + static_cast<long>(i),
                      data.begin() + static_cast<long>(i + i % 7));
      // 70000 zeros go out as pieces of 65536 and 4464.
      out.append_zeros(i % 5 == 0 ? 70000 : i % 3);
      expected.insert(expected.end(), i % 5 == 0 ? 70000 : i % 3, 0);
    }
    ASSERT_TRUE(out.flush());
  }
  const Bytes written = test::contents(file);
  // Sizes must match first, as std::mismatch reads `expected` for the whole length of `written`.
  ASSERT_EQ(written.size(), expected.size());
  const auto [at, _] = std::mismatch(written.begin(), written.end(), expected.begin());
  EXPECT_EQ(at, written.end()) << "first difference at byte " << (at - written.begin());
}

TEST(GatheredWriter, WritesAtTheFilesPosition) {
  File file = test::memory_file(Bytes(10, 9));
  ASSERT_TRUE(file.seek(4));
  GatheredWriter out(file);
  out.append_zeros(2);
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(test::contents(file), test::bytes({9, 9, 9, 9, 0, 0, 9, 9, 9, 9}));
}

TEST(GatheredWriter, AFailedWriteSticks) {
  File full = File::open_for_writing("/dev/full");
  ASSERT_TRUE(full.is_open());
  GatheredWriter out(full);
  out.append_zeros(10);
  EXPECT_FALSE(out.failed()) << "nothing is written before a flush";
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  // This append is dropped, and flush() still gives false with nothing left to write.
  out.append_zeros(10);
  EXPECT_FALSE(out.flush());
}

}  // namespace
}  // namespace vek
