// Two VEK files of one size compared as pictures, entry by entry: an entry moved or encoded
// another way with the same pixels is unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/patch_builder.h"

namespace vek_cli {

/// An entry whose pictures differ.
struct EntryDifference {
  std::uint16_t index = 0;
  std::uint64_t pixels = 0;         ///< pixels that differ
  std::uint64_t base_stored = 0;    ///< bytes of the base's records
  std::uint64_t modded_stored = 0;  ///< bytes of the modded file's records
};

/// What comparing found.
struct FileDifference {
  std::vector<EntryDifference> changed;
  /// Entries that cannot be read, and failures, each a whole message (`FILE: entry 7: ...`);
  /// with any, nothing else is to be trusted.
  std::vector<std::string> problems;
};

/// Each size of `modded` that is not `base`'s, as messages naming `modded`; empty when the two
/// can be compared.
std::vector<std::string> size_differences(const VekInput& base, const VekInput& modded);

/// Compares every entry of two files of the same size and entry count; each changed entry is
/// added to `builder` when there is one.
FileDifference diff_files(VekInput& base, VekInput& modded, PatchBuilder* builder);

}  // namespace vek_cli
