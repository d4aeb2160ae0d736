/*
 * Runs parse_numeric_arg() over a table of texts paired with expected values, covering signs,
 * stray characters, white space and wrap-around.
 */
#include "tool_common/numeric_arg.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

struct Case {
  const char* text;
  unsigned value;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case's text, quoted and
// escaped, instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << testing::PrintToString(std::string(c.text));
}

class ParseNumericArg : public testing::TestWithParam<Case> {};

TEST_P(ParseNumericArg, GivesTheLow16BitsOfTheNumber) {
  EXPECT_EQ(parse_numeric_arg(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// The twenty nines are 10^20 - 1, and 10^20 is a multiple of 2^16, hence 65535. "\xA0" is split
// from "5" because the hex escape would otherwise take in the 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseNumericArg,
    testing::Values(Case{"0", 0}, Case{"3", 3}, Case{"320", 320}, Case{"65535", 65535},
                    Case{"65536", 0}, Case{"65537", 1}, Case{"-1", 65535}, Case{"-65535", 1},
                    Case{"+7", 7}, Case{"007", 7}, Case{"12abc", 12}, Case{"abc", 0}, Case{"", 0},
                    Case{"-", 0}, Case{"+-5", 0}, Case{"--5", 0}, Case{"- 5", 0},
                    Case{" \t\n\v\f\r42", 42},
                    Case{"\xA0"
                         "5",
                         0},
                    Case{"5 6", 5},
                    // Accumulated modulo 2^32: 4294967296 is 0, 4294967297 is 1.
                    Case{"4294967296", 0}, Case{"4294967297", 1}, Case{"4295032832", 0},
                    Case{"99999999999999999999", 65535}, Case{"-4294967295", 1}));

}  // namespace
}  // namespace vek
