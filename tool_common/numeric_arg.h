// Command-line numbers: entry indexes and dimensions.
#pragma once

#include <cstdint>

namespace vek {

/// Parses a decimal argument the way the tools always have: white space (0x09-0x0D, 0x20), one
/// optional sign, digits up to the first non-digit, summed modulo 2^32, negated for '-', and
/// reduced to its low 16 bits. Never fails: text without digits gives 0.
std::uint16_t parse_numeric_arg(const char* text);

}  // namespace vek
