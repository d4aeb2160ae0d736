// A patch applied to a VEK file: everything checked first (the sizes, every entry's picture
// against the patch's checksums, every encoding the patch carries), then the entries to change
// written in one run of the commit protocol, in place where they fit and at the end of the file
// where they do not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vek/io/file.h"
#include "vek/write/commit.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/patch_file.h"

namespace vek_cli {

/// What an apply may do.
struct ApplyOptions {
  bool dry_run = false;  ///< check and plan, write nothing
  bool force = false;    ///< write the patch's picture over entries that hold neither picture
  bool grow = true;      ///< move an entry whose new encoding does not fit its room to the end
  /// The patch's name, in the words about it.
  std::string patch_name = "the patch";
  /// Told by the commit before its first write (the undo); none: nothing is told.
  vek::CommitWatch* watch = nullptr;
};

/// What the patch finds in one of its entries.
enum class EntryState : std::uint8_t {
  to_write,  ///< it holds the base's picture (or, forced, neither)
  done,      ///< it holds the patch's picture already
  conflict,  ///< it holds neither picture, or cannot be read
};

/// One entry of the patch as the check found it.
struct PlannedEntry {
  std::uint16_t index = 0;
  EntryState state = EntryState::to_write;
  /// Written although it held neither picture (--force).
  bool forced = false;
  /// Written over its place; else moved to the end of the file.
  bool in_place = false;
  /// For a conflict or a forced write: what the entry holds, in words (`holds neither the
  /// base's nor the patch's picture`, `cannot be read: row 3: ...`).
  std::string why;
};

/// How an apply ended.
enum class ApplyStatus {
  applied,          ///< every entry to change was written (or, dry, would be)
  already_applied,  ///< every entry holds the patch's picture: nothing written
  refused,          ///< the patch is not for this file, or cannot be used: `problems` say why
  conflicts,        ///< entries hold neither picture and there is no --force; nothing written
  write_failed,     ///< the commit failed: `written` says what it left
};

/// The outcome of an apply, with what its messages need.
struct ApplyOutcome {
  ApplyStatus status = ApplyStatus::applied;
  /// For `refused`: each reason, to follow the file's name (or the patch's, where it starts so).
  std::vector<std::string> problems;
  /// Every entry of the patch, in its order.
  std::vector<PlannedEntry> entries;
  /// For applied or write_failed (not dry): the commit's outcome.
  vek::BatchResult written;
};

/// Called once everything is checked and before the first write; false stops the apply, with
/// the file unchanged, and the words it sets in `why`. The undo writes its reverse patch here.
using BeforeWrite = std::function<bool(const ApplyOutcome& plan, std::string& why)>;

/// Applies `patch` to `input`, a VEK file open for update and locked exclusively, which stays
/// open. Nothing is written before every entry is checked; a run killed at any point leaves
/// each entry its old or its new picture, and running the apply again finishes it.
ApplyOutcome apply_patch(VekInput& input, const Patch& patch, const ApplyOptions& options,
                         const BeforeWrite& before_write = {});

}  // namespace vek_cli
