#include "vek/compare.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vek {

std::optional<bool> same_bytes(const File& a, std::uint64_t a_at, const File& b, std::uint64_t b_at,
                               std::uint64_t length) {
  constexpr std::size_t CHUNK = 64 * 1024;
  const std::unique_ptr<std::uint8_t[]> mine(new std::uint8_t[CHUNK]);
  const std::unique_ptr<std::uint8_t[]> theirs(new std::uint8_t[CHUNK]);
  for (std::uint64_t done = 0; done < length;) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, length - done));
    const std::optional<std::size_t> got_a = a.read_at(mine.get(), part, a_at + done);
    const std::optional<std::size_t> got_b = b.read_at(theirs.get(), part, b_at + done);
    if (!got_a || !got_b) return std::nullopt;
    if (*got_a != part || *got_b != part) return false;
    if (std::memcmp(mine.get(), theirs.get(), part) != 0) return false;
    done += part;
  }
  return true;
}

}  // namespace vek
