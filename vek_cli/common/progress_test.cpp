#include "vek_cli/common/progress.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

TEST(ProgressLine, SaysTheEntriesDoneTheTotalTheRateAndTheTimeLeft) {
  struct Case {
    std::uint64_t done, total;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      {0, 2000, 0.5, "vek export: 0/2000 entries  0%"},
      {1200, 2000, 0.3, "vek export: 1200/2000 entries  60%  4000/s  0:00 left"},
      {500, 2000, 2, "vek export: 500/2000 entries  25%  250/s  0:06 left"},
      {1, 65535, 1, "vek export: 1/65535 entries  0%  1/s  18:12:14 left"},
      {90, 200, 60, "vek export: 90/200 entries  45%  2/s  1:13 left"},
      {2000, 2000, 4, "vek export: 2000/2000 entries  100%  500/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_line("export", c.done, c.total, c.seconds), c.line);
  }
}

TEST(ProgressLine, IsWorthShowingOnlyForARunOfMoreThanASecond) {
  struct Case {
    std::uint64_t done, total;
    double seconds;
    bool shown;
  };
  const Case cases[] = {
      {0, 100, 0.2, false},   // too early to tell
      {10, 100, 0.3, true},   // on its way to 3 s
      {50, 100, 0.3, false},  // on its way to 0.6 s
      {0, 100, 0.5, false},   // nothing done yet
      {0, 100, 3.0, false},   // nothing done yet: waiting, perhaps for a lock
      {1, 100, 1.0, true},    // a second
      {99, 100, 5, true},     // nearly done
      {100, 100, 5, false},   // done: the line goes
      {0, 0, 2, false},       // nothing to do
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worth_showing(c.done, c.total, c.seconds), c.shown)
        << c.done << "/" << c.total << " at " << c.seconds << " s";
  }
}

}  // namespace
}  // namespace vek_cli
