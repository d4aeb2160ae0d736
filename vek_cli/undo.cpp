// vek undo FILE [--list] [--undo-dir DIR]: the latest change of FILE taken back, from the undo
// its put, import, apply or save kept, as `vek apply` would apply it; or the undos listed.
#include <cstdio>
#include <memory>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/apply_patch.h"
#include "vek_cli/patch/patch_file.h"
#include "vek_cli/undo/undo_folder.h"

namespace vek_cli {

namespace {

struct UndoCommandOptions {
  std::string file;
  std::string dir;  // empty: $VEK_UNDO_DIR, else .vek-undo beside FILE
  bool list = false;
};

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// FILE's undos, newest first; none, with the message told, when there is none.
std::optional<std::vector<UndoFile>> undos_of(const UndoCommandOptions& options,
                                              const std::string& dir) {
  const std::optional<std::vector<UndoFile>> found = list_undos(dir, undo_key(options.file));
  if (!found) {
    fail(dir, "cannot read: " + system_error());
    return std::nullopt;
  }
  if (found->empty()) {
    fail(options.file, "has no undo in " + dir);
    return std::nullopt;
  }
  return found;
}

// One line an undo, newest first: its time, its entries (or why it cannot be used), its size.
int list(const UndoCommandOptions& options, const std::string& dir) {
  const std::optional<std::vector<UndoFile>> undos = undos_of(options, dir);
  if (!undos) return EXIT_FAILED;
  for (const UndoFile& undo : *undos) {
    const PatchRead read = read_patch(undo.path);
    const std::string what = read.ok ? entries(read.patch.entries.size()) : read.refusal;
    std::printf("%s  %s  %s  %s\n", time_words(undo.micros).c_str(), what.c_str(),
                size_words(undo.size).c_str(), undo.path.c_str());
  }
  return after_output(EXIT_DONE);
}

// Removes the undo used, so that the next `vek undo` goes one step further back.
int used(const UndoFile& undo, const std::string& dir, const std::string& done) {
  if (!vek::remove_file(undo.path) || !vek::sync_directory(dir)) {
    return fail(undo.path, done + ", but the undo cannot be removed: " + system_error() +
                               "; remove it before the next vek undo");
  }
  std::printf("%s\n", done.c_str());
  return after_output(EXIT_DONE);
}

int run_undo(const UndoCommandOptions& options) {
  vek::report_file_size_limit_as_error();
  const std::string dir = undo_folder(options.file, options.dir);
  if (options.list) return list(options, dir);
  // FILE's lock first: a change under way writes its undo while holding it, so the latest
  // undo is known only once the lock is ours.
  VekInput input = open_vek(options.file, vek::LockKind::exclusive);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const std::optional<std::vector<UndoFile>> undos = undos_of(options, dir);
  if (!undos) return EXIT_FAILED;
  const UndoFile& latest = undos->front();
  const PatchRead read = read_patch(latest.path);
  if (!read.ok) {
    return fail(latest.path, read.refusal + "; " + options.file + " is unchanged");
  }
  const std::string when = "the change of " + time_words(latest.micros);
  // The undo itself keeps no undo: the one it used goes, so that undoing steps back.
  const ApplyOutcome outcome = apply_patch(input, read.patch, ApplyOptions{});
  switch (outcome.status) {
    case ApplyStatus::applied:
      if (!input.file.close()) return fail(options.file, "cannot write: " + system_error());
      return used(latest, dir, "undid " + when + ": " + entries(outcome.entries.size()));
    case ApplyStatus::already_applied:
      return used(latest, dir, when + " is undone already");
    case ApplyStatus::refused:
      for (const std::string& problem : outcome.problems) fail(options.file, problem);
      break;
    case ApplyStatus::conflicts:
      for (const PlannedEntry& entry : outcome.entries) {
        if (entry.state != EntryState::conflict) continue;
        fail(options.file,
             "entry " + std::to_string(entry.index) + " was changed since: it " + entry.why);
      }
      break;
    case ApplyStatus::write_failed: {
      errno = outcome.written.error;
      const std::optional<std::string> kept = old_bytes_kept(
          outcome.written.left, outcome.written.flush_failed, outcome.written.copies_at, "undo");
      return fail(options.file, "cannot write: " + system_error() + "; " +
                                    kept.value_or("each entry holds its picture before or after "
                                                  "the undo; undo again to finish"));
    }
  }
  return fail(options.file, when + " was not undone; the file is unchanged; vek apply --force " +
                                latest.path + " " + options.file + " writes it anyway");
}

}  // namespace

Command add_undo(CLI::App& vek) {
  auto options = std::make_shared<UndoCommandOptions>();
  CLI::App* command = vek.add_subcommand(
      "undo", "Take back the latest change of FILE by a put, an import, an apply or a save");
  command->add_option("FILE", options->file, "The VEK file")->required();
  command->add_flag("--list", options->list, "List FILE's undos, newest first, and change nothing");
  command->add_option("--undo-dir", options->dir,
                      "The folder of the undos (default: $VEK_UNDO_DIR, else .vek-undo beside "
                      "FILE)");
  return {command, [options] { return run_undo(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
