// An entry read as the page draws it: its indices row by row and its version, or its version
// and state alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/serve/answer.h"

namespace vek_cli::serve {

/// What a walk through an entry's records finds, without keeping its rows.
struct EntryLook {
  std::string version;
  /// Why it cannot be taken out (`row 3: ...`); empty when whole.
  std::string problem;
};

/// Walks entry `index` of a file opened for reading; no value, with `refusal` set, when the
/// system fails to read the file.
std::optional<EntryLook> look_at_entry(vek::File& file, const vek::Layout& layout,
                                       std::uint16_t index, const std::string& name,
                                       Refusal& refusal);

/// One entry read.
struct EntryPixels {
  /// width × height indices; those of the rows before a broken record, then zeros.
  std::string pixels;
  std::string version;
  /// Why it cannot be taken out (`row 3: ...`), as `vek export` says it; empty when whole.
  std::string problem;
};

/// Decodes entry `index` of a file opened for reading; no value, with `refusal` set, when the
/// system fails to read the file.
std::optional<EntryPixels> read_entry_pixels(vek::File& file, const vek::Layout& layout,
                                             std::uint16_t index, const std::string& name,
                                             Refusal& refusal);

}  // namespace vek_cli::serve
