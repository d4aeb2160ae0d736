// Writing an undo so that it is whole on disk before its change writes anything, and keeping a
// file's undos within their bound afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek_cli/undo/undo_folder.h"

namespace vek_cli {

/// An undo written, or why it could not be.
struct StoredUndo {
  std::string path;     ///< where it lies; empty when it could not be written
  std::string problem;  ///< the system's words when it could not be
};

/// Writes `bytes` as the newest undo of `key` in `dir`, which is made (mode 700) when missing:
/// under a passing name (mode 600), flushed, given its name, and the folder flushed. Named by
/// the time now, or just after the newest undo of `key` when the clock says otherwise.
StoredUndo store_undo(const std::string& dir, const std::string& key,
                      const std::vector<std::uint8_t>& bytes);

/// Removes the undos of `key` beyond `bound`, and the passing names of runs cut short; gives
/// how many undos went.
std::size_t prune_undos(const std::string& dir, const std::string& key, UndoBound bound);

}  // namespace vek_cli
