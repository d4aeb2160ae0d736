/*
 * Checks the arithmetic behind drawing entries at a given size. The plan_sheet tests compare whole
 * grids and exact refusal messages, and the scale_row test runs on a grid that plan_sheet made.
 * The last test covers fit_to_columns, which shrinks an image to a number of text columns.
 */
#include "vek_cli/sheet_grid.h"

#include <gtest/gtest.h>

#include "vek_cli/half_blocks.h"

namespace vek_cli {
namespace {

TEST(PlanSheet, LaysTheEntriesOutInAGridWithGaps) {
  const struct {
    std::uint16_t width, height, entries;
    std::uint32_t columns, scale;
    std::uint32_t want_columns, want_bands, sheet_width, sheet_height;
  } cases[] = {
      {32, 24, 4, 0, 1, 2, 2, 65, 49},       // 2 × 2, a gap between
      {32, 24, 5, 0, 1, 3, 2, 98, 49},       // the smallest n with n² ≥ 5 is 3
      {10, 10, 1, 0, 4, 1, 1, 40, 40},       // one entry: no gap
      {10, 10, 7, 10, 1, 7, 1, 76, 10},      // no more columns than entries
      {3, 2, 2000, 0, 2, 45, 45, 314, 224},  // 45 columns of 6, 45 bands of 4
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<SheetGrid> grid =
        plan_sheet({c.width, c.height, c.entries}, c.columns, c.scale, error);
    ASSERT_TRUE(grid) << error;
    EXPECT_EQ(grid->columns, c.want_columns);
    EXPECT_EQ(grid->bands, c.want_bands);
    EXPECT_EQ(grid->sheet_width, c.sheet_width);
    EXPECT_EQ(grid->sheet_height, c.sheet_height);
    // entry_left does not check the column against the grid, so this holds for grids of one column
    // too.
    EXPECT_EQ(grid->entry_left(1), c.width * c.scale + 1);
  }
}

// An entry count, width or height of 0 is refused before any size is worked out. The last case is
// one band of 65535 columns: the width is 65535 × (65535 × 1024 + 1) - 1, which needs 64 bits,
// while the height of 1024 would fit.
TEST(PlanSheet, RefusesASheetWithoutPixelsOrTooLargeForAPng) {
  const struct {
    vek::VekHeader header;
    std::uint32_t columns, scale;
    const char* error;
  } cases[] = {
      {{32, 24, 0}, 0, 1, "no pixels to draw: 0 entries of 32 x 24"},
      {{0, 24, 3}, 0, 1, "no pixels to draw: 3 entries of 0 x 24"},
      {{32, 0, 3}, 0, 1, "no pixels to draw: 3 entries of 32 x 0"},
      {{65535, 1, 65535},
       65535,
       1024,
       "a sheet of 4397912359934 x 1024 pixels is larger than a PNG holds"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(plan_sheet(c.header, c.columns, c.scale, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(SheetGrid, ScalesARowByRepeatingEachPixel) {
  std::string error;
  const std::optional<SheetGrid> grid = plan_sheet({3, 1, 1}, 0, 3, error);
  ASSERT_TRUE(grid);
  const std::uint8_t row[3] = {1, 0, 7};
  std::uint8_t out[10] = {};
  // The row fills 3 × 3 = 9 bytes; the tenth is a marker that shows a write past the end.
  out[9] = 0xEE;
  grid->scale_row(row, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 10),
            (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 7, 7, 7, 0xEE}));
}

// Rows are rounded to the nearest: 300 × 1 in 80 columns gives (80 + 150) / 300 = 0, which is
// raised to 1. Only a source without rows keeps a height of 0.
TEST(FitToColumns, ScalesDownKeepingTheShape) {
  const struct {
    std::uint32_t width, height, columns, want_width, want_height;
  } cases[] = {
      {32, 24, 80, 32, 24},    // fits: as it is
      {80, 10, 80, 80, 10},    // just fits
      {320, 200, 80, 80, 50},  // a quarter
      {300, 1, 80, 80, 1},     // never less than a row
      {8192, 8192, 100, 100, 100}, {10, 0, 5, 5, 0},
  };
  for (const auto& c : cases) {
    const ScaledSize size = fit_to_columns(c.width, c.height, c.columns);
    EXPECT_EQ(size.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.want_height) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace vek_cli
