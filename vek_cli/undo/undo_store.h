// Writing an undo so that it is whole on disk before its change writes anything, and keeping a
// file's undos within their bound afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek/io/file.h"
#include "vek_cli/undo/undo_folder.h"

namespace vek_cli {

/// An undo written, or why it could not be.
struct StoredUndo {
  std::string path;     ///< where it lies; empty when it could not be written
  std::string problem;  ///< the system's words when it could not be
};

/// The newest undo of a key, being written under its passing name until it is kept.
struct UndoDraft {
  vek::File file;       ///< open for writing, empty
  std::string path;     ///< the name it is to be given; empty when it could not be made
  std::string problem;  ///< the system's words when it could not be
  /// Removes the passing name unless kept.
  ~UndoDraft();
  UndoDraft() = default;
  /// The other's passing name becomes this one's to remove.
  UndoDraft(UndoDraft&& other) noexcept;
  /// Removes this one's passing name first, unless kept.
  UndoDraft& operator=(UndoDraft&& other) noexcept;
};

/// Starts the newest undo of `key` in `dir`, which is made (mode 700) when missing: under a
/// passing name (mode 600). Named by the time now, or just after the newest undo of `key` when
/// the clock says otherwise.
UndoDraft start_undo(const std::string& dir, const std::string& key);

/// Flushes the draft's file, gives it its name and flushes the folder.
StoredUndo keep_undo(UndoDraft& draft, const std::string& dir);

/// Removes the undos of `key` beyond `bound`, and the passing names of runs cut short; gives
/// how many undos went.
std::size_t prune_undos(const std::string& dir, const std::string& key, UndoBound bound);

}  // namespace vek_cli
