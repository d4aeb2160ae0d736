/*
 * Checks by block addresses and capacities that a dropped buffer's memory is lent again on its own
 * thread, that two buffers held at once do not share it, and that a new thread starts with none.
 */
#include "image/spare_buffers.h"

#include <gtest/gtest.h>

#include <thread>

namespace image::test {
namespace {

TEST(SpareBuffers, ABufferGivenBackIsLentAgainEmptyWithItsBlock) {
  const std::uint8_t* block = nullptr;
  {
    SpareBuffer first;
    first.bytes().assign(100000, 7);
    block = first.bytes().data();
  }
  SpareBuffer again;
  EXPECT_TRUE(again.bytes().empty());
  EXPECT_GE(again.bytes().capacity(), 100000u);
  EXPECT_EQ(again.bytes().data(), block);
}

TEST(SpareBuffers, BuffersLentAtOnceAreDistinct) {
  {
    SpareBuffer warm;
    warm.bytes().resize(1000);
  }
  // `a` takes the block that `warm` gave back, which leaves the list, so `b` has to get its bytes
  // from elsewhere.
  SpareBuffer a;
  SpareBuffer b;
  a.bytes().assign(1000, 1);
  b.bytes().assign(1000, 2);
  EXPECT_NE(a.bytes().data(), b.bytes().data());
  EXPECT_EQ(a.bytes(), std::vector<std::uint8_t>(1000, 1));
  EXPECT_EQ(b.bytes(), std::vector<std::uint8_t>(1000, 2));
}

TEST(SpareBuffers, EachThreadKeepsItsOwn) {
  const std::uint8_t* here = nullptr;
  {
    SpareBuffer mine;
    mine.bytes().resize(5000);
    here = mine.bytes().data();
  }
  std::size_t there = 1;
  std::thread other([&] {
    SpareBuffer theirs;
    there = theirs.bytes().capacity();  // a new thread has no spare yet
  });
  other.join();
  EXPECT_EQ(there, 0u);
  SpareBuffer mine;
  EXPECT_EQ(mine.bytes().data(), here);
}

}  // namespace
}  // namespace image::test
