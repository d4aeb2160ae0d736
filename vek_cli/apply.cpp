// vek apply PATCH FILE [--dry-run] [--force]: a patch that vek diff wrote put into FILE, a copy
// of the file it was made against: every entry checked first, then the changed ones written in
// one safe run, moved to the end of the file where they do not fit.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/apply_patch.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli {

namespace {

struct ApplyCommandOptions {
  std::string patch;
  std::string file;
  bool dry_run = false;
  bool force = false;
  UndoOptions undo;
};

// Gives "1 entry", but "0 entries" and "2 entries".
std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// `3 entries changed (1 grown), 2 already done`, or what would change.
std::string summary(const ApplyOutcome& outcome, bool dry) {
  std::size_t changed = 0, grown = 0, done = 0;
  for (const PlannedEntry& entry : outcome.entries) {
    // Each comparison adds 0 or 1. Grown entries are counted among the changed ones too: one
    // written in place, one grown and one done give "2 entries changed (1 grown), 1 already done".
    changed += entry.state == EntryState::to_write;
    grown += entry.state == EntryState::to_write && !entry.in_place;
    done += entry.state == EntryState::done;
  }
  return entries(changed) + (dry ? " would change (" : " changed (") + std::to_string(grown) +
         " grown), " + std::to_string(done) + " already done";
}

// One line for each entry of the patch: what is, or would be, done with it.
void print_plan(const ApplyOutcome& outcome) {
  for (const PlannedEntry& entry : outcome.entries) {
    // Called only once the outcome is applied, so whatever is not done is worded as a write, and
    // in_place then tells which kind.
    const char* what = entry.state == EntryState::done ? "already done"
                       : entry.in_place                ? "in place"
                                                       : "grown to the end of the file";
    std::printf("entry %u: %s\n", unsigned{entry.index}, what);
  }
}

// The entries written over pictures that were neither the base's nor the patch's.
void print_forced(const ApplyOutcome& outcome, bool dry) {
  for (const PlannedEntry& entry : outcome.entries) {
    if (!entry.forced) continue;
    // The why text completes the sentence begun by "entry N", so it has to read as a predicate;
    // report_conflicts relies on the same wording.
    std::printf("entry %u %s; %s the patch's picture (--force)\n", unsigned{entry.index},
                entry.why.c_str(), dry ? "it would be written over with" : "written over with");
  }
}

// Gives each conflict a line of its own, then closes with the count, whose fail() supplies the
// exit status.
int report_conflicts(const ApplyCommandOptions& options, const ApplyOutcome& outcome) {
  std::size_t conflicts = 0;
  for (const PlannedEntry& entry : outcome.entries) {
    if (entry.state != EntryState::conflict) continue;
    fail(options.file, "entry " + std::to_string(entry.index) + " " + entry.why);
    ++conflicts;
  }
  // Under --force the conflicts left are those no run can write.
  const std::string more = options.force ? "" : "; --force writes the patch's pictures over them";
  return fail(options.file,
              (conflicts == 1 ? "1 entry conflicts" : entries(conflicts) + " conflict") +
                  "; the file is unchanged" + more);
}

int report_write_failure(const ApplyCommandOptions& options, const vek::BatchResult& result) {
  // system_error() takes no argument, so the error saved in the result is put back into errno,
  // which later calls may have changed.
  errno = result.error;
  // Handled apart because this refusal comes from the limit of a 4-byte slot and not from a failed
  // system call, so there is no system error worth printing.
  if (result.status == vek::PutStatus::out_of_reach) {
    return fail(options.file,
                "the new images would start past what a slot can name (4 GiB); the file is "
                "unchanged");
  }
  return fail(options.file, "cannot write: " + system_error() + "; " +
                                batch_leftover(result, "apply", "apply again to finish"));
}

// The patch is read before FILE is opened, so a bad patch never touches or locks it. The exclusive
// lock is taken before the layout is used and input lives to the end of the run, which keeps the
// offsets valid while entries are written.
int run_apply(const ApplyCommandOptions& options) {
  vek::report_file_size_limit_as_error();
  const PatchRead read = read_patch(options.patch);
  if (!read.ok) return fail(options.patch, read.refusal + "; " + options.file + " is unchanged");
  VekInput input = open_vek(options.file, vek::LockKind::exclusive);
  // A broken file is reported here with its reason; any other failed status is passed on without a
  // further message.
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;

  ApplyOptions how;
  how.dry_run = options.dry_run;
  how.force = options.force;
  how.patch_name = options.patch;
  // Made before apply_patch because its watch has to be in place when the first write is
  // announced.
  UndoRecorder undo(options.undo, options.file, input.layout);
  how.watch = undo.watch();
  const ApplyOutcome outcome = apply_patch(input, read.patch, how);
  // Here the undo recorder held the run back, so the message comes from it, and finish() is not
  // called.
  if (outcome.written.status == vek::PutStatus::held_back) {
    return fail(options.file, undo.refusal());
  }
  // Runs for failures as well as successes, ahead of the switch and its returns: a failed write
  // may still have left the file changed, which changed_file judges from the status and the
  // leftover.
  undo.finish(changed_file(outcome.written.status, outcome.written.left));
  switch (outcome.status) {
    case ApplyStatus::refused:
      for (const std::string& problem : outcome.problems) fail(problem);
      return EXIT_FAILED;
    case ApplyStatus::conflicts:
      return report_conflicts(options, outcome);
    case ApplyStatus::already_applied:
      std::printf("already applied\n");
      return after_output(EXIT_DONE);
    case ApplyStatus::write_failed:
      return report_write_failure(options, outcome.written);
    case ApplyStatus::applied:
      break;
  }
  if (options.dry_run) print_plan(outcome);
  // Closing can still report a write error, so it is done before any line claims success. A dry
  // run has written nothing and skips it.
  if (!options.dry_run && !input.file.close()) {
    return fail(options.file, "cannot write: " + system_error());
  }
  print_forced(outcome, options.dry_run);
  std::printf("%s\n", summary(outcome, options.dry_run).c_str());
  return after_output(EXIT_DONE);
}

}  // namespace

// The options sit behind a shared_ptr because CLI11 fills them in after this function has
// returned. Both lambdas hold a share, which keeps the fields alive through parsing and the run;
// plain locals would dangle.
Command add_apply(CLI::App& vek) {
  auto options = std::make_shared<ApplyCommandOptions>();
  CLI::App* command = vek.add_subcommand(
      "apply", "Put a patch that vek diff wrote into a copy of the file it was made against");
  command->add_option("PATCH", options->patch, "The patch")->required();
  command->add_option("FILE", options->file, "The VEK file to change")->required();
  command->add_flag("--dry-run", options->dry_run, "Print what would change, and write nothing");
  command->add_flag("--force", options->force,
                    "Write the patch's pictures also over entries that hold neither the base's "
                    "nor the patch's picture");
  add_undo_options(*command, options->undo);
  return {command, [options] { return run_apply(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
