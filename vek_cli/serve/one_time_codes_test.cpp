/*
 * Checks that codes work once, expire on time and stay independent, passing in the times so that
 * no test has to sleep.
 */
#include "vek_cli/serve/one_time_codes.h"

#include <gtest/gtest.h>

namespace vek_cli::serve {
namespace {

using Clock = OneTimeCodes::Clock;
using std::chrono::milliseconds;

TEST(OneTimeCodes, ACodeIsGoodOnceWithinItsThirtySeconds) {
  const Clock::time_point start{};
  const struct {
    const char* what;
    milliseconds first_use;
    bool first, second;
  } cases[] = {
      {"at once", milliseconds(0), true, false},
      {"just before its end", OneTimeCodes::LIFETIME - milliseconds(1), true, false},
      {"at its end", OneTimeCodes::LIFETIME, false, false},
      {"long after", OneTimeCodes::LIFETIME * 10, false, false},
  };
  for (const auto& c : cases) {
    OneTimeCodes codes;
    const std::optional<std::string> code = codes.issue(start);
    ASSERT_TRUE(code) << c.what;
    EXPECT_EQ(code->size(), 32u) << c.what;
    EXPECT_EQ(codes.redeem(*code, start + c.first_use), c.first) << c.what;
    // Tried again at the same moment, so a refusal after a success comes from use and not from
    // age.
    EXPECT_EQ(codes.redeem(*code, start + c.first_use), c.second) << c.what;
  }
}

TEST(OneTimeCodes, OnlyIssuedCodesAreTakenAndEachIsItsOwn) {
  OneTimeCodes codes;
  const Clock::time_point now{};
  const std::optional<std::string> one = codes.issue(now);
  const std::optional<std::string> two = codes.issue(now);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_FALSE(codes.redeem("", now));
  // Keeps the length of a real code, so the refusal rests on its characters.
  EXPECT_FALSE(codes.redeem(one->substr(1) + "0", now));
  // Redeemed in reverse order: using one code leaves the other good, as do the failed tries above.
  EXPECT_TRUE(codes.redeem(*two, now));
  EXPECT_TRUE(codes.redeem(*one, now));
}

}  // namespace
}  // namespace vek_cli::serve
