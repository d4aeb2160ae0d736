/*
 * Reads a number in one forward pass over null-terminated text; the terminator is neither space
 * nor digit, so both loops stop there.
 */
#include "tool_common/numeric_arg.h"

namespace vek {

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::uint16_t parse_numeric_arg(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint32_t sum = 0;  // unsigned, so overflow wraps modulo 2^32 as intended
  for (; is_digit(*p); ++p) sum = sum * 10 + (*p - '0');
  // For "-1", 0 - 1 wraps to 4294967295, whose low 16 bits are 65535.
  if (negative) sum = 0u - sum;
  return static_cast<std::uint16_t>(sum);
}

}  // namespace vek
