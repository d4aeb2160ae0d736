/*
 * Draws the token from the kernel's random bytes, spells it in hex, and compares a client's token
 * with it.
 */
#include "vek_cli/serve/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace vek_cli::serve {

std::optional<std::string> make_token() {
  std::uint8_t bits[16];
  std::size_t got = 0;
  while (got < sizeof bits) {
    const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
    // A signal may interrupt the call before any bytes arrive; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (std::uint8_t byte : bits) {
    // Two digits and the terminating null.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", unsigned{byte});
    hex += digits;
  }
  return hex;
}

bool same_token(const std::string& given, const std::string& token) {
  // Needed before the loop, which indexes `given` by the length of `token`.
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return differ == 0;
}

}  // namespace vek_cli::serve
