// The undo of a change: told by the commit before its first write, it reads the old pictures
// of the entries about to change and keeps them, as a patch from the new pictures back to the
// old ones, in FILE's undo folder, whole on disk before FILE is touched.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "vek/survey.h"
#include "vek/write/commit.h"

namespace vek_cli {

/// How a run keeps its undo, as the command line says.
struct UndoOptions {
  bool off = false;      ///< --no-undo
  std::string dir;       ///< --undo-dir; empty: $VEK_UNDO_DIR, else .vek-undo beside FILE
  bool verbose = false;  ///< --verbose: what the undo took, on standard error
  unsigned jobs = 0;     ///< threads that make the undo (import's --jobs); 0: the processors
};

/// Adds --no-undo and --undo-dir to a command that changes FILE; with `verbose`, --verbose too.
void add_undo_options(CLI::App& command, UndoOptions& options, bool verbose = true);

/// Whether a commit that ended `status`, leaving `left`, changed what FILE's entries show.
bool changed_file(vek::PutStatus status, vek::Leftover left);

/// Keeps the undo of one change of FILE, whose layout (read under the lock the change holds)
/// is `layout`.
class UndoRecorder : public vek::CommitWatch {
 public:
  UndoRecorder(const UndoOptions& options, const std::string& file, const vek::Layout& layout);

  /// What the commit is to be given: this recorder, or nothing with --no-undo.
  vek::CommitWatch* watch() { return options_.off ? nullptr : this; }

  /// Writes the undo of `changes`; false, with refusal() saying why, when it cannot be.
  bool before_first_write(vek::File& vek, const std::vector<vek::BatchChange>& changes,
                          const std::vector<std::uint16_t>& slots,
                          vek::ChangeWriter& writer) override;

  /// After the commit: an undo of a change that left FILE as it was is removed, else the
  /// oldest undos beyond the bound are; with --verbose, what the undo took is told.
  void finish(bool file_changed);

  /// Why the change was held back, to follow `FILE: `.
  const std::string& refusal() const { return refusal_; }

  /// `undo: 3 entries, 1.2 KiB in .vek-undo/NAME`; empty when none was written.
  std::string cost() const;

 private:
  bool refuse(const std::string& why);

  UndoOptions options_;
  std::string file_;
  const vek::Layout& layout_;
  std::string dir_;
  std::string path_;  // the undo written
  std::uint64_t bytes_ = 0;
  std::size_t entries_ = 0;
  std::vector<std::uint16_t> broken_;  // old entries that could not be decoded, not kept
  std::string refusal_;
};

}  // namespace vek_cli
