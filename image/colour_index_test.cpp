// The colour lookup behind RGB import: the lowest index of each colour, and nothing else.
#include "image/colour_index.h"

#include <gtest/gtest.h>

namespace image {
namespace {

TEST(ColourIndex, EveryGreyLevelIsItsOwnIndex) {
  const ColourIndex index(grey_palette());
  for (unsigned v = 0; v < 256; ++v) {
    const auto level = static_cast<std::uint8_t>(v);
    EXPECT_EQ(index.find({level, level, level}), std::optional<std::uint8_t>(level)) << v;
  }
  EXPECT_EQ(index.find({1, 2, 3}), std::nullopt);
  EXPECT_EQ(index.find({255, 255, 254}), std::nullopt);
}

TEST(ColourIndex, ARepeatedColourGivesItsLowestIndexOtherThanZero) {
  Palette palette;  // all black but for a few
  palette.colours[5] = {255, 255, 255};
  palette.colours[9] = {255, 255, 255};
  palette.colours[200] = {0, 0, 1};
  palette.colours[0] = {7, 7, 7};
  palette.colours[1] = {7, 7, 7};
  palette.colours[2] = {255, 0, 0};
  const ColourIndex index(palette);
  EXPECT_EQ(index.find({0, 0, 0}), std::optional<std::uint8_t>(3));
  EXPECT_EQ(index.find({7, 7, 7}), std::optional<std::uint8_t>(1)) << "not 0, which is blank";
  EXPECT_EQ(index.find({255, 255, 255}), std::optional<std::uint8_t>(5));
  EXPECT_EQ(index.find({0, 0, 1}), std::optional<std::uint8_t>(200));
  EXPECT_EQ(index.find({0, 1, 0}), std::nullopt);

  // A colour that only index 0 has is 0 (an opaque export's blank comes back).
  palette.colours[1] = {8, 8, 8};
  EXPECT_EQ(ColourIndex(palette).find({7, 7, 7}), std::optional<std::uint8_t>(0));
}

TEST(ColourIndex, ColoursThatCollideInTheTableAreAllFound) {
  // 256 colours that differ only in their high bits, and their neighbours that are absent.
  Palette palette;
  for (unsigned i = 0; i < 256; ++i) {
    palette.colours[i] = {static_cast<std::uint8_t>(i & 0xF0), static_cast<std::uint8_t>(i << 4),
                          0x80};
  }
  const ColourIndex index(palette);
  for (unsigned i = 0; i < 256; ++i) {
    const Colour colour = palette.colours[i];
    EXPECT_EQ(index.find(colour), std::optional<std::uint8_t>(i)) << i;
    EXPECT_EQ(index.find({colour.red, colour.green, 0x81}), std::nullopt) << i;
  }
}

}  // namespace
}  // namespace image
