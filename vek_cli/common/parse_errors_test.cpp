#include "vek_cli/common/parse_errors.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

TEST(NearestName, FindsTheCommandAMistypedWordMeant) {
  const std::vector<std::string> names = {"info", "check", "export", "sheet",
                                          "show", "put",   "pack",   "unsheet"};
  const struct {
    const char* word;
    const char* nearest;
  } cases[] = {
      {"exprot", "export"},  // two letters swapped
      {"inf", "info"},       // one missing
      {"chekc", "check"},
      {"shoe", "show"},  // one wrong
      {"puut", "put"},   // one extra
      {"unshet", "unsheet"},
      {"exp", "export"},  // the start of one name only
      {"sh", ""},         // the start of three
      {"p", ""},
      {"bogus", ""},
      {"xyz", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_name(c.word, names), c.nearest) << c.word;
}

}  // namespace
}  // namespace vek_cli
