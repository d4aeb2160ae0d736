/*
 * Checks the form of drawn tokens, that a run of them holds no duplicate, and that the comparison
 * accepts nothing but an exact match.
 */
#include "vek_cli/serve/token.h"

#include <gtest/gtest.h>

#include <set>

namespace vek_cli::serve {
namespace {

TEST(Token, Is32LowercaseHexDigitsAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::optional<std::string> token = make_token();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    // insert gives false in `second` when the token was already drawn.
    EXPECT_TRUE(seen.insert(*token).second) << *token;
  }
}

// The near misses differ in the last digit, in the first, or by one character in length, so a
// comparison that skips either end or ignores the length fails.
TEST(Token, MatchesOnlyItself) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string given;
    bool same;
  } cases[] = {
      {token, true},
      {"0123456789abcdef0123456789abcdee", false},
      {"1123456789abcdef0123456789abcdef", false},
      {"0123456789abcdef0123456789abcde", false},
      {token + "0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_token(c.given, token), c.same) << c.given;
}

}  // namespace
}  // namespace vek_cli::serve
