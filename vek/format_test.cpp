/*
 * Pins the byte order of the header and of 32-bit values by comparing with bytes spelled out by
 * hand as well as by round trips, which alone would pass if both directions swapped bytes alike.
 */
#include "vek/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace vek {
namespace {

TEST(Format, AHeaderEncodedDecodesToItsFieldsAndPad) {
  // Width 0x1234 has two unlike bytes, so it must lie as 0x34, 0x12.
  const VekHeader header{0x1234, 0x00FF, 0xFFFF};
  const HeaderPad pad{1, 2, 3, 4, 5, 6};
  std::uint8_t bytes[HEADER_SIZE];
  encode_header(bytes, header, pad);
  const std::vector<std::uint8_t> want = {1, 2, 3, 4, 0x34, 0x12, 0xFF, 0, 0xFF, 0xFF, 5, 6};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + HEADER_SIZE), want);
  const VekHeader back = decode_header(bytes);
  EXPECT_EQ(back.width, header.width);
  EXPECT_EQ(back.height, header.height);
  EXPECT_EQ(back.entry_count, header.entry_count);
  EXPECT_EQ(decode_pad(bytes), pad);
}

TEST(Format, A32BitValueIsStoredLittleEndian) {
  // Zero and SLOT_LIMIT are the two ends of what a slot can hold.
  for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{0x01020304}, SLOT_LIMIT}) {
    std::uint8_t bytes[4];
    store_u32(bytes, value);
    EXPECT_EQ(load_u32(bytes), value);
  }
  std::uint8_t bytes[4];
  store_u32(bytes, 0x0A0B0C0D);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
            (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
}

}  // namespace
}  // namespace vek
