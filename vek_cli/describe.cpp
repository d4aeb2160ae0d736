/*
 * Puts into words what a layout and a survey hold: the free header bytes as hex, and an entry's
 * own state followed by its sharing of an offset.
 */
#include "vek_cli/describe.h"

#include <cstdio>

namespace vek_cli {

std::string pad_hex(const vek::Layout& layout) {
  std::string hex;
  for (std::uint8_t byte : layout.pad) {
    // Two digits and the terminating null.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", unsigned{byte});
    hex += digits;
  }
  return hex;
}

std::string entry_state(const vek::FileSurvey& survey, std::uint16_t index) {
  const vek::EntryReport& entry = survey.entries[index];
  std::string state = !entry.problem.empty() ? "broken: " + entry.problem
                      : entry.canonical      ? "ok"
                                             : "ok, not canonical";
  // One index is named, not the whole list: all slots of a file may name one offset.
  const std::vector<std::uint16_t>& group = survey.groups[entry.group];
  if (group.size() > 1) {
    // For the group 2, 5, 9, entry 5 names 2 and entry 2 names 5, each followed by "and 1 more".
    const std::uint16_t other = group[0] != index ? group[0] : group[1];
    state += ", shares offset with " + std::to_string(other);
    if (group.size() > 2) state += " and " + std::to_string(group.size() - 2) + " more";
  }
  return state;
}

}  // namespace vek_cli
