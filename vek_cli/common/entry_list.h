// Entry numbers on the command line: plain decimal, each below the entry count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek_cli {

/// Reads one entry number; no value, with `error` saying why, when `text` is not plain decimal
/// digits or the number is not below `entry_count`.
std::optional<std::uint16_t> parse_entry(const std::string& text, std::uint16_t entry_count,
                                         std::string& error);

/// Reads a list such as `0,3,10-20` into the entries it names, in increasing order, each once;
/// no value, with `error` saying why, when an item is malformed or out of range.
std::optional<std::vector<std::uint16_t>> parse_entry_list(const std::string& text,
                                                           std::uint16_t entry_count,
                                                           std::string& error);

}  // namespace vek_cli
