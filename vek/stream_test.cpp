/*
 * Runs Reader and Writer with 64-byte windows, so that small inputs already cross refills and
 * flushes. A directory and /dev/full supply genuine read and write errors, which must be told
 * apart from a plain end of file and must stick.
 */
#include "vek/stream.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace vek {
namespace {

using test::Bytes;

TEST(Reader, TakesPiecesAcrossWindowRefills) {
  const Bytes data = test::counting(1000);
  File file = test::memory_file(data);
  Reader in(file, 64);
  Bytes got;
  // Three rounds of 210 bytes take 630 of the 1000, so the end of the file is not reached here.
  for (std::size_t size : {0, 1, 63, 64, 5, 64, 13}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      const std::uint8_t* piece = in.take(size);
      ASSERT_NE(piece, nullptr);
      got.insert(got.end(), piece, piece + size);
    }
  }
  EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<long>(got.size())));
  EXPECT_EQ(in.take(65), nullptr) << "more than a window";
  EXPECT_FALSE(in.failed());
}

TEST(Reader, EndOfFileIsNotAFailure) {
  File file = test::memory_file(test::counting(10));
  Reader in(file, 64);
  ASSERT_NE(in.take(8), nullptr);
  // Two of the ten bytes are left, and the failed take leaves them in place for the next one.
  EXPECT_EQ(in.take(3), nullptr);
  EXPECT_FALSE(in.failed());
  EXPECT_NE(in.take(2), nullptr) << "a short take consumes nothing";
}

TEST(Reader, AFailingReadIsReported) {
  // A directory can be opened for reading, but reading bytes from it fails.
  File directory = File::open_for_reading("/");
  ASSERT_TRUE(directory.is_open());
  Reader in(directory, 64);
  EXPECT_EQ(in.take(1), nullptr);
  EXPECT_TRUE(in.failed());
}

TEST(Writer, KeepsBytesInOrderAcrossWindows) {
  const Bytes data = test::counting(700);
  File file = test::memory_file();
  Writer out(file, 64);
  out.append(data.data(), 3);
  out.append_zeros(130);
  out.append(data.data() + 3, 697);
  // The 831 bytes in all are twelve windows and 63 bytes, which reach the file only through
  // flush().
  out.append_zeros(1);
  ASSERT_TRUE(out.flush());
  Bytes expected(data.begin(), data.begin() + 3);
  expected.insert(expected.end(), 130, 0);
  expected.insert(expected.end(), data.begin() + 3, data.end());
  expected.push_back(0);
  EXPECT_EQ(test::contents(file), expected);
}

TEST(Writer, AFailedWriteSticks) {
  File full = File::open_for_writing("/dev/full");
  ASSERT_TRUE(full.is_open());
  Writer out(full, 64);
  out.append_zeros(10);
  EXPECT_FALSE(out.failed()) << "nothing is written before the window fills or is flushed";
  // The first 54 of these fill the window; the 46 left over force the write that fails.
  out.append_zeros(100);
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.flush());
}

}  // namespace
}  // namespace vek
