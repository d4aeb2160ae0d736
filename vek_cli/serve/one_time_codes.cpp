/*
 * Issues codes with an expiry time and takes each back at most once, keeping the outstanding ones
 * in a list under a mutex.
 */
#include "vek_cli/serve/one_time_codes.h"

#include <algorithm>

#include "vek_cli/serve/token.h"

namespace vek_cli::serve {

std::optional<std::string> OneTimeCodes::issue(Clock::time_point now) {
  std::optional<std::string> code = make_token();
  if (!code) return std::nullopt;
  const std::lock_guard<std::mutex> hold(mutex_);
  issued_.push_back({*code, now + LIFETIME});
  return code;
}

bool OneTimeCodes::redeem(const std::string& code, Clock::time_point now) {
  // Finding and erasing happen under one hold, so of two clients sending the same code at once
  // only one succeeds.
  const std::lock_guard<std::mutex> hold(mutex_);
  // The expired go first, so that the list holds only codes still good.
  std::erase_if(issued_, [now](const Issued& issued) { return issued.expires <= now; });
  const auto found = std::find_if(issued_.begin(), issued_.end(), [&code](const Issued& issued) {
    return same_token(code, issued.code);
  });
  if (found == issued_.end()) return false;
  issued_.erase(found);
  return true;
}

}  // namespace vek_cli::serve
