// The mapping of pixels to palette indices: the exact rules, and the nearest colour with its
// cache of colours seen, on pictures of more colours than the cache keeps.
#include "image/colour_mapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace image {
namespace {

// The index other than 0 nearest to `colour`, the lower on a tie, worked out afresh.
std::uint8_t nearest_by_search(const Palette& palette, Colour colour) {
  const Lab lab = to_lab(colour);
  std::uint8_t best = 1;
  for (unsigned i = 2; i < 256; ++i) {
    if (distance_squared(lab, to_lab(palette.colours[i])) <
        distance_squared(lab, to_lab(palette.colours[best]))) {
      best = static_cast<std::uint8_t>(i);
    }
  }
  return best;
}

TEST(ColourMapper, ExactRulesForAlphaAndColour) {
  Palette palette = grey_palette();
  palette.colours[200] = {0, 0, 0};  // black besides index 0
  ColourMapper exact(palette, false);
  const struct {
    Colour colour;
    std::uint8_t alpha;
    Mapping how;
    std::uint8_t value;
  } cases[] = {
      {{0, 0, 0}, 255, Mapping::exact, 200},
      {{9, 9, 9}, 255, Mapping::exact, 9},
      {{9, 9, 8}, 0, Mapping::exact, 0},
      {{9, 9, 9}, 254, Mapping::partly_transparent, 0},
      {{9, 9, 9}, 1, Mapping::partly_transparent, 0},
      {{9, 9, 8}, 255, Mapping::not_in_palette, 0},
  };
  for (const auto& c : cases) {
    std::uint8_t value = 0;
    EXPECT_EQ(exact.map(c.colour, c.alpha, value), c.how)
        << int{c.colour.blue} << " " << int{c.alpha};
    if (c.how == Mapping::exact) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(exact.summary().pixels, 0u);
}

TEST(ColourMapper, NearestKeepsItsCountsAcrossMoreColoursThanItCaches) {
  const Palette palette = grey_palette();
  ColourMapper mapper(palette, true);
  // 70000 colours, none grey: more than the 65536 the cache keeps, each seen twice.
  std::vector<Colour> colours;
  for (std::uint32_t i = 0; colours.size() < 70000; ++i) {
    const Colour c{static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                   static_cast<std::uint8_t>(i * 7)};
    if (!(c.red == c.green && c.green == c.blue)) colours.push_back(c);
  }
  std::vector<std::uint8_t> first;
  for (const Colour c : colours) {
    std::uint8_t value = 0;
    ASSERT_EQ(mapper.map(c, 255, value), Mapping::nearest);
    first.push_back(value);
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::uint8_t value = 0;
    ASSERT_EQ(mapper.map(colours[i], 200, value), Mapping::nearest);
    ASSERT_EQ(value, first[i]) << i;
  }
  EXPECT_EQ(mapper.summary().pixels, 140000u);
  EXPECT_EQ(mapper.summary().colours, 70000u);
  for (std::size_t i = 0; i < colours.size(); i += 997) {
    EXPECT_EQ(first[i], nearest_by_search(palette, colours[i])) << i;
  }
  std::uint8_t value = 7;
  EXPECT_EQ(mapper.map({1, 2, 3}, 127, value), Mapping::exact);
  EXPECT_EQ(value, 0) << "alpha below 128 is blank";
  EXPECT_EQ(mapper.map({0, 0, 0}, 128, value), Mapping::exact);
  EXPECT_EQ(value, 0) << "black is only index 0's: exactly that";
}

}  // namespace
}  // namespace image
