#include "vek_cli/common/describe.h"

#include <cstdio>

namespace vek_cli {

std::string pad_hex(const std::array<std::uint8_t, 6>& pad) {
  std::string hex;
  for (std::uint8_t byte : pad) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", unsigned{byte});
    hex += digits;
  }
  return hex;
}

std::string pad_hex(const vek::Layout& layout) {
  return pad_hex(layout.pad);
}

std::string overlap_words(const std::vector<std::uint16_t>& others) {
  std::string words = "overlaps entry " + std::to_string(others.front());
  if (others.size() > 1) words += " and " + std::to_string(others.size() - 1) + " more";
  return words;
}

std::string entry_state(const vek::FileSurvey& survey, std::uint16_t index) {
  const vek::EntryReport& entry = survey.entries[index];
  const std::vector<std::uint16_t>& overlaps = vek::overlaps_of(survey, index);
  // An entry whose records share bytes with another's is not "ok": neither can be put back in
  // place without changing the other.
  const std::string sound = overlaps.empty() ? "ok" : overlap_words(overlaps);
  std::string state = !entry.problem.empty() ? "broken: " + entry.problem
                      : entry.canonical      ? sound
                                             : sound + ", not canonical";
  if (!entry.problem.empty() && !overlaps.empty()) state += ", " + overlap_words(overlaps);
  // One index is named, not the whole list: all slots of a file may name one offset.
  const std::vector<std::uint16_t>& group = survey.groups[entry.group];
  if (group.size() > 1) {
    const std::uint16_t other = group[0] != index ? group[0] : group[1];
    state += ", shares offset with " + std::to_string(other);
    if (group.size() > 2) state += " and " + std::to_string(group.size() - 2) + " more";
  }
  return state;
}

namespace {

nlohmann::json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::ordered_json entry_json(const vek::FileSurvey& survey, std::uint16_t index) {
  const vek::EntryReport& entry = survey.entries[index];
  return {
      {"index", index},
      {"offset", entry.offset},
      {"stored", optional_number(entry.stored)},
      {"room", optional_number(entry.room)},
      {"canonical", entry.canonical},
      {"shares", vek::shares_of(survey, index)},
      {"overlaps", vek::overlaps_of(survey, index)},
      {"problem", entry.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.problem)},
  };
}

nlohmann::ordered_json file_json(const vek::Layout& layout, const vek::FileSurvey& survey) {
  return {
      {"width", layout.header.width},
      {"height", layout.header.height},
      {"entry_count", layout.header.entry_count},
      {"pad", pad_hex(layout)},
      {"size", layout.file_size},
      {"compact", survey.compact},
      {"unused_bytes", survey.unused_bytes},
  };
}

std::vector<std::string> entry_problems(const vek::FileSurvey& survey) {
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < survey.entries.size(); ++i) {
    const std::string entry = "entry " + std::to_string(i) + ": ";
    const std::string& problem = survey.entries[i].problem;
    if (!problem.empty()) problems.push_back(entry + problem);
    // A line of its own, and a failure: neither entry can be put back in place without
    // changing the other, and no program of ours writes such a file.
    const std::vector<std::uint16_t>& overlaps =
        vek::overlaps_of(survey, static_cast<std::uint16_t>(i));
    if (!overlaps.empty()) problems.push_back(entry + overlap_words(overlaps));
  }
  return problems;
}

}  // namespace vek_cli
