// The words in which info and check describe a file.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vek/survey.h"

namespace vek_cli {

/// Header bytes 0-3 then 10-11 as 12 hex digits.
std::string pad_hex(const std::array<std::uint8_t, 6>& pad);

/// A file's header bytes 0-3 then 10-11 as 12 hex digits.
std::string pad_hex(const vek::Layout& layout);

/// `overlaps entry N`, then ` and K more` when there are others: the entries stored elsewhere
/// whose records share bytes with an entry's (a list that is not empty).
std::string overlap_words(const std::vector<std::uint16_t>& others);

/// An entry's state: `ok`, `ok, not canonical` or `broken: row R: why`, with `overlaps entry N`
/// (and how many more) in place of `ok` or after the problem when its records share bytes with
/// entries stored elsewhere; then `, shares offset with N` (and how many more) when other
/// entries have its offset.
std::string entry_state(const vek::FileSurvey& survey, std::uint16_t index);

/// An entry as `vek info --json` lists it: index, offset, stored, room, canonical, shares,
/// overlaps (the other entries at its offset, and those whose records it runs into) and problem
/// (null when it can be taken out).
nlohmann::ordered_json entry_json(const vek::FileSurvey& survey, std::uint16_t index);

/// What `vek info --json` says of a file before its entries: width, height, entry_count, pad,
/// size, compact and unused_bytes.
nlohmann::ordered_json file_json(const vek::Layout& layout, const vek::FileSurvey& survey);

/// The problems of a file's entries as `vek check` lists them, in index order: `entry N: why`
/// for each that cannot be taken out, `entry N: overlaps entry K` for each whose records share
/// bytes with entries stored elsewhere.
std::vector<std::string> entry_problems(const vek::FileSurvey& survey);

}  // namespace vek_cli
