// The words in which info and check describe a file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "vek/survey.h"

namespace vek_cli {

/// Header bytes 0-3 then 10-11 as 12 hex digits.
std::string pad_hex(const vek::Layout& layout);

/// An entry's state: `ok`, `ok, not canonical` or `broken: row R: why`, then
/// `, shares offset with N` (and how many more) when other entries have its offset.
std::string entry_state(const vek::FileSurvey& survey, std::uint16_t index);

/// An entry as `vek info --json` lists it: index, offset, stored, room, canonical, shares
/// (the other entries at its offset) and problem (null when it can be taken out).
nlohmann::ordered_json entry_json(const vek::FileSurvey& survey, std::uint16_t index);

}  // namespace vek_cli
