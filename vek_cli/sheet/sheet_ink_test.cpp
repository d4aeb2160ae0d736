/*
 * Checks how colour text and the default label colour turn into palette indices, using a grey
 * palette with a few entries replaced.
 */
#include "vek_cli/sheet/sheet_ink.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

TEST(PaletteIndex, TakesAnIndexOrTheNearestColour) {
  image::Palette palette = image::grey_palette();
  // Two equal reds, so that a search that kept the last of equals would return 201 and fail.
  palette.colours[200] = {255, 0, 0};
  palette.colours[201] = {255, 0, 0};
  const struct {
    const char* colour;
    bool transparent_zero;
    int index;  // -1: refused
  } cases[] = {
      {"0", true, 0},         {"255", true, 255},   {"007", true, 7},
      {"#ff0000", true, 200},                        // exact, the lowest of two
      {"#fe0101", true, 200},                        // nearest
      {"#000000", false, 0},  {"#000000", true, 1},  // a transparent 0 would hide the grid
      {"#FFFFFF", true, 255}, {"256", true, -1},    {"1000", true, -1},
      {"", true, -1},         {"#fff", true, -1},   {"#gg0000", true, -1},
      {"red", true, -1},      {"-1", true, -1},     {"#-10000", true, -1},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::uint8_t> got =
        palette_index(c.colour, palette, c.transparent_zero, error);
    // A refusal becomes -1 so that one comparison covers both outcomes; the next line checks that
    // a message is set exactly when the text is refused.
    EXPECT_EQ(got ? int{*got} : -1, c.index) << c.colour;
    EXPECT_EQ(error.empty(), c.index >= 0) << c.colour;
  }
}

TEST(LabelInk, IsTheColourFarthestFromTheBackground) {
  image::Palette palette = image::grey_palette();
  EXPECT_EQ(label_ink(palette), 255);  // white on black
  // Index 0 is now white like index 255, so the best contrast moves to the other end of the greys.
  palette.colours[0] = {255, 255, 255};
  EXPECT_EQ(label_ink(palette), 1);  // the darkest grey on white
}

}  // namespace
}  // namespace vek_cli
