/*
 * Checks the sheet geometry, the gap and label rows, the JSON layout and its reading back, and the
 * fitting of a picture to a number of columns. Most tests run a table of cases through one
 * function and compare the results with sizes worked out by hand. The drawing tests take their
 * grid from plan_sheet, so a fault there shows in them too.
 */
#include "vek_cli/sheet/sheet_grid.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vek_cli/terminal/half_blocks.h"

namespace vek_cli {
namespace {

// Covers the choice of columns and the sums for gaps without labels. For 2000 entries, 44 squared
// is 1936 and too small, so 45 columns are taken; at scale 2 the sheet is 45 * 7 - 1 = 314 across
// and 45 * 5 - 1 = 224 down.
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
        plan_sheet({c.width, c.height, c.entries}, c.columns, c.scale, false, error);
    ASSERT_TRUE(grid) << error;
    EXPECT_EQ(grid->columns, c.want_columns);
    EXPECT_EQ(grid->bands, c.want_bands);
    EXPECT_EQ(grid->sheet_width, c.sheet_width);
    EXPECT_EQ(grid->sheet_height, c.sheet_height);
    // entry_left is plain arithmetic without a bounds check, so it can be asked for column 1 even
    // of the one-entry sheet, where the answer, 41, lies beyond the 40 pixels.
    EXPECT_EQ(grid->entry_left(1), c.width * c.scale + 1);
  }
}

// Compares the whole message, so the sizes in it are checked as well. The widest case needs more
// than 32 bits: 65535 * (65535 * 1024 + 1) - 1 = 4397912359934. In the last two, 1000 cells of
// 1000 pixels and 999 gaps make 1000999.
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
       "a sheet of 4397912359934 x 1024 pixels is larger than libpng allows (1000000 pixels "
       "across and down); --columns or --scale change its size"},
      // One past the limit across, then down.
      {{1000, 1, 1000},
       1000,
       1,
       "a sheet of 1000999 x 1 pixels is larger than libpng allows (1000000 pixels across and "
       "down); --columns or --scale change its size"},
      {{1, 1000, 1000},
       1,
       1,
       "a sheet of 1 x 1000999 pixels is larger than libpng allows (1000000 pixels across and "
       "down); --columns or --scale change its size"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(plan_sheet(c.header, c.columns, c.scale, false, error));
    EXPECT_EQ(error, c.error);
  }
}

// The limit itself is allowed, in both directions; this fails if the comparison in plan_sheet
// becomes "greater or equal".
TEST(PlanSheet, TakesTheLargestSheetLibpngWrites) {
  std::string error;
  // 101 entries 9900 wide with 100 gaps: exactly 1000000 across, and as many down.
  const std::optional<SheetGrid> across = plan_sheet({9900, 1, 101}, 101, 1, false, error);
  ASSERT_TRUE(across) << error;
  EXPECT_EQ(across->sheet_width, 1000000u);
  const std::optional<SheetGrid> down = plan_sheet({1, 9900, 101}, 1, 1, false, error);
  ASSERT_TRUE(down) << error;
  EXPECT_EQ(down->sheet_height, 1000000u);
}

// Labels add 6 rows to each band, and the cell takes the wider of entry and label. In the second
// case 4 columns give 4 * 8 - 1 = 31 across and 3 bands give 3 * (2 + 6 + 1) - 1 = 26 down.
// Scaling by 3 makes only the entries taller: 3 * (6 + 6 + 1) - 1 = 38.
TEST(PlanSheet, LabelsTakeRowsAboveEachEntryAndWidenNarrowCells) {
  const struct {
    std::uint16_t width, height, entries;
    std::uint32_t scale;
    std::uint32_t cell_width, label_height, sheet_width, sheet_height;
  } cases[] = {
      // 4 entries, 2 × 2: one digit, 3 pixels, fits in 8; 5 rows of digits and a blank one.
      {8, 4, 4, 1, 8, 6, 17, 21},
      // 12 entries of 2 × 2, 4 × 3: "11" needs 7 pixels.
      {2, 2, 12, 1, 7, 6, 31, 26},
      // Scaled by 3, 6 pixels across: still too narrow for two digits.
      {2, 2, 12, 3, 7, 6, 31, 38},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<SheetGrid> grid =
        plan_sheet({c.width, c.height, c.entries}, 0, c.scale, true, error);
    ASSERT_TRUE(grid) << error;
    EXPECT_EQ(grid->cell_width, c.cell_width);
    EXPECT_EQ(grid->label_height, c.label_height);
    EXPECT_EQ(grid->sheet_width, c.sheet_width);
    EXPECT_EQ(grid->sheet_height, c.sheet_height);
    // The second band's entries start after one whole cell, one gap row and their own label rows.
    EXPECT_EQ(grid->entry_top(1), grid->cell_height() + 1 + c.label_height);
  }
}

// Three cells of 4 pixels start at columns 0, 5 and 10, with gaps at 4 and 9, in a row of 14.
TEST(SheetGrid, DrawsGapsAndLabelsIntoARow) {
  std::string error;
  const std::optional<SheetGrid> grid = plan_sheet({4, 1, 3}, 3, 1, true, error);
  ASSERT_TRUE(grid) << error;
  // Filled with 9, a value that no expected row contains, so a pixel left unwritten shows up.
  std::vector<std::uint8_t> row(grid->sheet_width, 9);
  grid->clear_row(row, 5);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
  // The top rows of 0, 1 and 2: 111, 010 and 111.
  grid->label_row(0, 0, 7, 5, row);
  // A digit is 3 pixels wide, so the fourth pixel of each cell stays 0.
  EXPECT_EQ(row, (std::vector<std::uint8_t>{7, 7, 7, 0, 5, 0, 7, 0, 0, 5, 7, 7, 7, 0}));
  // Their fourth rows: 101, 010 and 100.
  grid->label_row(0, 3, 7, 5, row);
  EXPECT_EQ(row, (std::vector<std::uint8_t>{7, 0, 7, 0, 5, 0, 7, 0, 0, 5, 7, 0, 0, 0}));
  grid->label_row(0, 5, 7, 5, row);  // the blank row below the digits
  EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0}));
  // Comparing the text rather than the parsed object fixes the order of the keys too. The cell is
  // 7 high: 6 label rows and 1 entry row.
  EXPECT_EQ(grid->layout_json("56454b310000"),
            R"({"entries":3,"columns":3,"rows":1,"cell":[4,7],"scale":1,"gap":1,)"
            R"("label_height":6,"entry":[4,1],"pad":"56454b310000"})");
}

// A written layout must give back the same grid, and changing a single key must have it refused
// with a message that names that key. The sheet here has 3 bands and cells of 14 x 16, so 2 rows
// and a cell of 14 x 15 are well-formed but wrong.
TEST(ParseLayout, ReadsBackWhatASheetRecordsAndNothingElse) {
  std::string error, pad;
  const std::optional<SheetGrid> made = plan_sheet({7, 5, 12}, 5, 2, true, error);
  ASSERT_TRUE(made) << error;
  const std::optional<SheetGrid> back = parse_layout(made->layout_json("0102030405ff"), pad, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->layout_json(pad), made->layout_json("0102030405ff"));
  EXPECT_EQ(back->sheet_width, made->sheet_width);
  EXPECT_EQ(back->sheet_height, made->sheet_height);

  const std::string good = made->layout_json("");
  // Replaces one key of a valid layout and leaves the rest. The plain json type may reorder the
  // keys, which does not matter as parse_layout looks them up by name.
  const auto changed = [&good](const char* key, const nlohmann::json& value) {
    nlohmann::json layout = nlohmann::json::parse(good);
    layout[key] = value;
    return layout.dump();
  };
  const struct {
    std::string json;
    const char* error;
  } cases[] = {
      {"[1]", "the layout is not a JSON object"},
      {"{", "the layout is not a JSON object"},
      {changed("entries", 0), "the layout's \"entries\" must be a whole number from 1 to 65535"},
      {changed("scale", "2"), "the layout's \"scale\" must be a whole number from 1 to 1024"},
      {changed("entry", {7}), "the layout's \"entry\" must be two whole numbers from 1 to 65535"},
      {changed("rows", 2),
       "the layout's \"rows\" is not that of a sheet of 12 entries of 7 x 5 "
       "in 5 columns"},
      {changed("cell", {14, 15}),
       "the layout's \"cell\" is not that of a sheet of 12 entries of "
       "7 x 5 in 5 columns"},
      {changed("columns", 13),
       "the layout's \"columns\" is not that of a sheet of 12 entries of "
       "7 x 5 in 12 columns"},
  };
  for (const auto& c : cases) {
    // parse_layout keeps a message it finds in `error` and takes it for a failure, so the last
    // case's text must go first.
    error.clear();
    EXPECT_FALSE(parse_layout(c.json, pad, error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
}

// Three pixels at scale 3 fill nine bytes; the tenth holds a marker that must survive, which
// catches a write past the entry.
TEST(SheetGrid, ScalesARowByRepeatingEachPixel) {
  std::string error;
  const std::optional<SheetGrid> grid = plan_sheet({3, 1, 1}, 0, 3, false, error);
  ASSERT_TRUE(grid);
  const std::uint8_t row[3] = {1, 0, 7};
  std::uint8_t out[10] = {};
  out[9] = 0xEE;
  grid->scale_row(row, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 10),
            (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 7, 7, 7, 0xEE}));
}

// The height shrinks in proportion to the width: 320 x 200 in 80 columns gives 200 * 80 / 320 =
// 50. A height of 1 would fall to 0 and is held at 1, while a height of 0 stays 0.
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
