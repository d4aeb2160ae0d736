// The codes `vek serve --open` gives the browser instead of the token: a browser's command line
// is readable by every user of the machine, so what it carries must be worth nothing once used
// or old.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vek_cli::serve {

/// Codes each exchanged for the token once, within their time.
class OneTimeCodes {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long a code may wait for its exchange.
  static constexpr std::chrono::seconds LIFETIME{30};

  /// A new code, good until NOW + LIFETIME; no value when the system's random generator gives
  /// none.
  std::optional<std::string> issue(Clock::time_point now);
  /// Whether CODE is one issued, unused and not expired at NOW; it is used up either way.
  bool redeem(const std::string& code, Clock::time_point now);

 private:
  struct Issued {
    std::string code;
    Clock::time_point expires;
  };
  std::mutex mutex_;
  std::vector<Issued> issued_;
};

}  // namespace vek_cli::serve
