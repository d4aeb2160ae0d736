/*
 * Takes an undo from a draft to a kept file, then trims the old ones. start_undo opens a draft
 * under a passing name, the caller writes into its file, and keep_undo flushes and renames it;
 * prune_undos comes after. The draft's path doubles as the mark of ownership: while it is set,
 * destroying the draft removes the passing name.
 */
#include "vek_cli/undo/undo_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "vek/io/file.h"
#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

namespace {

// The name an undo is written under until it is whole.
constexpr char PASSING[] = ".part";

// This clock can be set back, so start_undo checks its answer against the newest undo.
std::int64_t now_micros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// Makes the folder when it is missing, and flushes its parent so that it stays.
bool make_folder(const std::string& dir) {
  // Makes one level only: a missing parent is a failure. A name that is already there counts as
  // success.
  if (mkdir(dir.c_str(), 0700) != 0) return errno == EEXIST;
  return vek::sync_directory(vek::directory_of(dir));
}

// Words the system's last error, so it must run before any cleanup that could replace that error.
StoredUndo problem(const std::string& what) {
  return {.path = {}, .problem = what + ": " + system_error()};
}

}  // namespace

UndoDraft::~UndoDraft() {
  if (!path.empty()) (void)vek::remove_file(path + PASSING);
}

// The exchange leaves the other's path empty, so its destructor does not remove the file this one
// now owns.
UndoDraft::UndoDraft(UndoDraft&& other) noexcept
    : file(std::move(other.file)),
      path(std::exchange(other.path, {})),
      problem(std::move(other.problem)) {}

UndoDraft& UndoDraft::operator=(UndoDraft&& other) noexcept {
  if (this != &other) {
    // Done before path is overwritten, as nothing else remembers the old passing name.
    if (!path.empty()) (void)vek::remove_file(path + PASSING);
    file = std::move(other.file);
    path = std::exchange(other.path, {});
    problem = std::move(other.problem);
  }
  return *this;
}

UndoDraft start_undo(const std::string& dir, const std::string& key) {
  UndoDraft draft;
  const auto failed = [&](const std::string& what) {
    draft.problem = problem(what).problem;
    draft.path.clear();
    // The move is needed: draft belongs to the enclosing function and cannot be copied.
    return std::move(draft);
  };
  if (!make_folder(dir)) return failed("cannot make the folder");
  const std::optional<std::vector<UndoFile>> undos = list_undos(dir, key);
  if (!undos) return failed("cannot read the folder");
  std::int64_t micros = now_micros();
  // With the newest undo at 500 and the clock at 480, the new one gets 501. Otherwise it would
  // sort as older and could be pruned first.
  if (!undos->empty() && undos->front().micros >= micros) micros = undos->front().micros + 1;
  // Another name only when one of that microsecond is there already.
  for (;; ++micros) {
    std::string path = dir + "/" + undo_name(key, micros);
    struct stat seen {};
    if (stat(path.c_str(), &seen) == 0) continue;
    // O_EXCL refuses a passing name already in use; EEXIST then moves on to the next microsecond,
    // and any other error ends the search.
    draft.file = vek::File::adopt(
        open((path + PASSING).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (draft.file.is_open()) {
      draft.path = std::move(path);
      return draft;
    }
    if (errno != EEXIST) return failed("cannot write in the folder");
  }
}

StoredUndo keep_undo(UndoDraft& draft, const std::string& dir) {
  const std::string path = draft.path;
  // Flushed before the rename, so the final name does not appear ahead of its data. On failure the
  // draft keeps its path and still removes the passing name.
  if (!draft.file.sync() || !draft.file.close()) return problem("cannot write " + path);
  if (!vek::rename_file(path + PASSING, path)) return problem("cannot write " + path);
  draft.path.clear();  // no passing name left to remove
  if (!vek::sync_directory(dir)) {
    // The error is worded before the removal can change it. The draft no longer owns a name, so
    // the renamed file is removed here.
    const StoredUndo failed = problem("cannot write " + path);
    (void)vek::remove_file(path);
    return failed;
  }
  return {.path = path, .problem = {}};
}

std::size_t prune_undos(const std::string& dir, const std::string& key, UndoBound bound) {
  const std::optional<std::vector<UndoFile>> undos = list_undos(dir, key);
  if (!undos) return 0;
  std::size_t removed = 0;
  // Adds 1 for each file really removed.
  for (const UndoFile& old : beyond_bound(*undos, bound)) removed += vek::remove_file(old.path);
  // A run killed while writing its undo left it under its passing name; FILE's lock, held,
  // says no run is writing one now.
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  std::vector<std::string> passing;
  if (folder) {
    while (const dirent* item = readdir(folder.get())) {
      const std::string name = item->d_name;
      if (!name.ends_with(PASSING)) continue;
      // sizeof counts the closing NUL, so this cuts the 5 characters of .part. What is left must
      // read as an undo of this key; drafts of other keys stay.
      if (undo_time(name.substr(0, name.size() - (sizeof PASSING - 1)), key)) {
        passing.push_back(dir + "/" + name);
      }
    }
  }
  // Removed after the scan, so the folder does not change while readdir walks it.
  for (const std::string& path : passing) (void)vek::remove_file(path);
  return removed;
}

}  // namespace vek_cli
