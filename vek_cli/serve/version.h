// An entry's version: what a save must name to overwrite it, so that nothing another program
// wrote meanwhile is overwritten blindly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vek/io/file.h"
#include "vek/survey.h"

namespace vek_cli::serve {

/// 16 hex digits from the entry's offset and its stored records (`stored` bytes from there):
/// any change of where it lies or of what it holds gives another version. For a broken entry
/// (`stored` none) the bytes it could span are taken. No value when the file cannot be read.
std::optional<std::string> entry_version(const vek::File& file, const vek::Layout& layout,
                                         std::uint32_t offset, std::optional<std::uint64_t> stored);

/// 16 hex digits from the file as a whole: its table, its size, and when and what the system
/// last saw written to it (inode, modification and change times), so that any program's change
/// gives another version (two writes within one tick of the system's clock that keep the
/// table and the size may share one). No value when the system cannot tell.
std::optional<std::string> file_version(const vek::File& file, const vek::Layout& layout);

}  // namespace vek_cli::serve
