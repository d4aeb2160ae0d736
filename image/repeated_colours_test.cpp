// The rule for colours several palette indices have, row by row: the entry's own index where it
// has the colour, else the lowest other than 0, and the words for what was resolved.
#include "image/repeated_colours.h"

#include <gtest/gtest.h>

namespace image {
namespace {

using Row = std::vector<std::uint8_t>;

// Black at 0, 16 and 200; red at 5 and 9; every other colour once.
Palette repeats() {
  Palette palette;
  for (unsigned i = 0; i < 256; ++i) {
    // Red differs from index to index and green is 100 throughout, so these colours match neither
    // each other nor the two set below, whose green is 0.
    palette.colours[i] = {static_cast<std::uint8_t>(i), 100, static_cast<std::uint8_t>(255 - i)};
  }
  palette.colours[0] = palette.colours[16] = palette.colours[200] = {0, 0, 0};
  palette.colours[5] = palette.colours[9] = {255, 0, 0};
  return palette;
}

// Runs one row a case and checks both the stored values and the counts: a pixel that takes the
// entry's index must leave nothing in the counts.
TEST(RepeatedColours, TheEntrysIndexWhereItHasTheColourElseTheLowestOtherThanZero) {
  struct Case {
    const char* what;
    Row mapped;                  // each colour's lowest index other than 0, 0 for blank
    std::optional<Row> current;  // the entry's row; none for a new entry
    bool keeps_blank;
    Row stored;
    // In ascending order of index, as resolved() walks its counts: a row that starts 16, 5 still
    // expects {5, 1} first.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> resolved;  // index, pixels
  };
  // The two cases with the entry {0, 200} differ only in keeps_blank: when false, the first pixel
  // stays 16 and is counted, while 200 is kept in both.
  const Case cases[] = {
      {"the entry's own index of the colour",
       {16, 16, 5, 5},
       Row{200, 16, 9, 5},
       false,
       {200, 16, 9, 5},
       {}},
      {"the entry holds another colour there",
       {16, 5, 3},
       Row{3, 3, 4},
       false,
       {16, 5, 3},
       {{5, 1}, {16, 1}}},
      {"no entry: every repeated colour at its lowest",
       {16, 5, 3, 0},
       std::nullopt,
       false,
       {16, 5, 3, 0},
       {{5, 1}, {16, 1}}},
      {"blank stays blank whatever the entry", {0, 0}, Row{16, 3}, false, {0, 0}, {}},
      {"an entry's blank kept for a picture without transparency",
       {16, 16},
       Row{0, 200},
       true,
       {0, 200},
       {}},
      {"an entry's blank not kept for a picture with transparency",
       {16, 16},
       Row{0, 200},
       false,
       {16, 200},
       {{16, 1}}},
      {"a colour only one index has is left be", {3, 7}, Row{0, 0}, true, {3, 7}, {}},
  };
  for (const Case& c : cases) {
    // Counts build up over calls to resolve, so a rule shared by the cases would carry pixels from
    // one into the next.
    RepeatedColours rule(repeats());
    ASSERT_TRUE(rule.any());
    Row row = c.mapped;
    rule.resolve(row.data(), c.current ? c.current->data() : nullptr,
                 static_cast<std::uint32_t>(row.size()), c.keeps_blank);
    EXPECT_EQ(row, c.stored) << c.what;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> resolved;
    for (const RepeatResolved& r : rule.resolved()) resolved.emplace_back(r.stored, r.pixels);
    EXPECT_EQ(resolved, c.resolved) << c.what;
  }
}

// A grey ramp has 256 distinct colours, so resolve returns before it looks at the entry's row,
// whose values differ here on purpose.
TEST(RepeatedColours, APaletteWithoutRepeatsChangesNothing) {
  Palette grey;
  for (unsigned i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    grey.colours[i] = {v, v, v};
  }
  RepeatedColours rule(grey);
  EXPECT_FALSE(rule.any());
  Row row = {1, 2, 3};
  const Row current = {4, 5, 6};
  rule.resolve(row.data(), current.data(), 3, true);
  EXPECT_EQ(row, Row({1, 2, 3}));
  EXPECT_TRUE(rule.resolved().empty());
}

TEST(RepeatedColours, TheLineNamesEachColourItsIndicesAndWhatItTook) {
  RepeatedColours rule(repeats());
  Row row(1596, 16);
  // The 5 comes last in the row but first in the line, since records run by index. One pixel and
  // two indices bring out the singular and "both"; 1596 and three, the plural and "all".
  row.push_back(5);
  rule.resolve(row.data(), nullptr, static_cast<std::uint32_t>(row.size()), false);
  EXPECT_EQ(repeated_colours_line("a.png", rule.resolved()),
            "a.png: 1 pixel of #ff0000, which indices 5 and 9 both have, stored as 5; 1596 "
            "pixels of #000000, which indices 0, 16 and 200 all have, stored as 16");
  // Without records not even the name is written.
  EXPECT_EQ(repeated_colours_line("a.png", {}), "");
}

}  // namespace
}  // namespace image
