/*
 * Turns the text of entry numbers and ranges into checked indices. Each item of a list goes
 * through the single-number parser, which sets the error text, and is marked in a table with one
 * flag per entry. Reading the flags back gives increasing order without duplicates, whatever order
 * the user typed.
 */
#include "vek_cli/common/entry_list.h"

#include <algorithm>

namespace vek_cli {

namespace {

// More digits than any entry number needs are refused before they could overflow.
constexpr std::size_t MAX_DIGITS = 9;

std::string no_entry(unsigned long number, std::uint16_t entry_count) {
  return "no entry " + std::to_string(number) + " (the file has " + std::to_string(entry_count) +
         (entry_count == 1 ? " entry)" : " entries)");
}

}  // namespace

std::optional<std::uint16_t> parse_entry(const std::string& text, std::uint16_t entry_count,
                                         std::string& error) {
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || text.size() > MAX_DIGITS) {
    error = "'" + text + "' is not an entry number";
    return std::nullopt;
  }
  const unsigned long number = std::stoul(text);
  // Compared before narrowing: 65536 cut to 16 bits would pass as entry 0.
  if (number >= entry_count) {
    error = no_entry(number, entry_count);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(number);
}

std::optional<std::vector<std::uint16_t>> parse_entry_list(const std::string& text,
                                                           std::uint16_t entry_count,
                                                           std::string& error) {
  std::vector<bool> named(entry_count, false);
  std::size_t start = 0;
  // The `<=` gives an empty item to empty text and to a trailing comma, which parse_entry refuses:
  // after `1,` start is 2, the text's size. After a last item start is size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    // Only the first dash splits, so `1-2-3` leaves `2-3` as its end, which is refused.
    const std::size_t dash = item.find('-');
    const std::optional<std::uint16_t> first =
        parse_entry(item.substr(0, dash), entry_count, error);
    if (!first) return std::nullopt;
    std::optional<std::uint16_t> last = first;
    if (dash != std::string::npos) {
      last = parse_entry(item.substr(dash + 1), entry_count, error);
      if (!last) return std::nullopt;
      if (*last < *first) {
        error = "'" + item + "' runs backwards";
        return std::nullopt;
      }
    }
    // The end is exclusive, hence the + 1: `1-3` sets flags 1, 2 and 3.
    std::fill(named.begin() + *first, named.begin() + *last + 1, true);
    start = end + 1;
  }
  std::vector<std::uint16_t> entries;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (named[i]) entries.push_back(static_cast<std::uint16_t>(i));
  }
  return entries;
}

}  // namespace vek_cli
