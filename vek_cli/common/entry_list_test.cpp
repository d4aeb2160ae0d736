/*
 * Runs the list parser over tables of texts, checking the entries it gives for good ones and the
 * exact error for bad ones.
 */
#include "vek_cli/common/entry_list.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

using Entries = std::vector<std::uint16_t>;

// Covers repeats and overlaps (`1-3,2` names 2 twice), a range of one entry, leading zeros, which
// stay decimal, and 65534, the last index under the largest count 16 bits can hold.
TEST(EntryList, ReadsNumbersAndRangesInIncreasingOrderOnce) {
  const struct {
    const char* text;
    std::uint16_t count;
    Entries expected;
  } cases[] = {
      {"0", 1, {0}},   {"3,0", 4, {0, 3}},      {"0,3,10-12", 13, {0, 3, 10, 11, 12}},
      {"2-2", 3, {2}}, {"1-3,2", 4, {1, 2, 3}}, {"65534", 65535, {65534}},
      {"007", 8, {7}},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Entries> got = parse_entry_list(c.text, c.count, error);
    ASSERT_TRUE(got) << c.text << ": " << error;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

// The error quotes the piece that failed: `-1` splits at its dash, so the empty text before it is
// quoted. 65536 is read and found out of range, while the 11 digits of 99999999999 are refused by
// length before any conversion.
TEST(EntryList, RefusesWhatIsNotAPlainNumberBelowTheCount) {
  const struct {
    const char* text;
    std::uint16_t count;
    const char* error;
  } cases[] = {
      {"", 4, "'' is not an entry number"},
      {"4", 4, "no entry 4 (the file has 4 entries)"},
      {"0", 0, "no entry 0 (the file has 0 entries)"},
      {"1", 1, "no entry 1 (the file has 1 entry)"},
      {"-1", 4, "'' is not an entry number"},
      {"+1", 4, "'+1' is not an entry number"},
      {" 1", 4, "' 1' is not an entry number"},
      {"1,", 4, "'' is not an entry number"},
      {"1,,2", 4, "'' is not an entry number"},
      {"3-1", 4, "'3-1' runs backwards"},
      {"1-x", 4, "'x' is not an entry number"},
      {"1-2-3", 4, "'2-3' is not an entry number"},
      {"65536", 65535, "no entry 65536 (the file has 65535 entries)"},
      {"99999999999", 65535, "'99999999999' is not an entry number"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_entry_list(c.text, c.count, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vek_cli
