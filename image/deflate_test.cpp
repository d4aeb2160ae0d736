/*
 * Checks that zlib inflates what deflate_whole writes back to the same bytes, for empty, one-byte,
 * uniform and random data, and for four threads compressing side by side.
 */
#include "image/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>

namespace image::test {
namespace {

// What zlib makes of a stream: the bytes it inflates to, given room for `size` of them.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
  // The extra byte gives uncompress some room even for empty data, and a stream holding one byte
  // too many comes out longer than `data` and fails the comparison.
  std::vector<std::uint8_t> out(size + 1);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
  out.resize(length);
  return out;
}

TEST(DeflateWhole, ZlibInflatesTheStreamsBackToTheData) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> noise(70000);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {0}, std::vector<std::uint8_t>(100000, 9), noise};
  std::vector<std::uint8_t> stream = {1, 2, 3};  // replaced, not added to
  for (const std::vector<std::uint8_t>& data : cases) {
    ASSERT_TRUE(deflate_whole(data.data(), data.size(), stream));
    EXPECT_EQ(inflated(stream, data.size()), data) << data.size();
  }
}

TEST(DeflateWhole, ThreadsCompressAtOnce) {
  const std::vector<std::uint8_t> data(50000, 3);
  std::vector<std::uint8_t> streams[4];
  std::vector<std::thread> threads;
  for (std::vector<std::uint8_t>& stream : streams) {
    // `stream` is itself a reference, so the lambda reaches the array element and not a variable
    // that ends with the loop's turn; each thread writes its own element.
    threads.emplace_back([&] { EXPECT_TRUE(deflate_whole(data.data(), data.size(), stream)); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<std::uint8_t>& stream : streams) {
    EXPECT_EQ(inflated(stream, data.size()), data);
  }
}

}  // namespace
}  // namespace image::test
