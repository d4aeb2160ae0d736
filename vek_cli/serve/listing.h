// The file as the page lists it: `vek info --json`'s items, each with its state in words and
// its version.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// The listing of every entry: a JSON object with file, width, height, entry_count,
/// read_only, version (the file's, as /api/version gives it) and entries; no value, with `refusal`
/// set, when the file cannot be read.
std::optional<std::string> list_file(const ServedFile& served, vek::File& file,
                                     const vek::Layout& layout, Refusal& refusal);

/// The file's own facts in the listing and its summary: file, width, height, entry_count,
/// read_only, pad, size, and from its survey compact and unused_bytes.
nlohmann::json file_facts(const ServedFile& served, const vek::Layout& layout,
                          const vek::FileSurvey& survey);

/// An entry's item in the listing: its `vek info --json` item with its state in words and
/// VERSION.
nlohmann::json list_item(const vek::FileSurvey& survey, std::uint16_t index,
                         const std::string& version);

/// The listing item of one entry, from a survey of the whole file.
std::optional<nlohmann::json> list_entry(const ServedFile& served, vek::File& file,
                                         const vek::Layout& layout, std::uint16_t index,
                                         Refusal& refusal);

}  // namespace vek_cli::serve
