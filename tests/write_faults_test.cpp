// vek put, vek pack, vek import and vek apply when calls fail and runs are killed, as one table of
// runs: each row a run (its arguments, the files before it, the promises to check), each test a way
// to break it: the test preload failing (or killing the run at) every single call in turn, a
// disk that fills up at each write, libfiu failing each kind of call from its first use on.
// After each, the promises hold: a put, an import or an apply leaves every entry with its old or
// its new image and changes nothing else, a pack leaves OUT old or whole new; and a put or an
// import that keeps its undo is undone after, whatever broke it. Then file size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "put_pack_runs.h"

namespace vek::test {
namespace {

// A call made to fail or to end the run, with words for messages.
struct Fault {
  std::string call;                          // the call's name, or the libfiu point's
  std::size_t n = 0;                         // its place in the traced calls, 0 for libfiu
  const std::vector<Call>* calls = nullptr;  // the traced calls of a whole run
  std::string context;
};

// A run laid down in a directory of its own.
struct Trial {
  std::vector<std::string> args;
  Bytes before;                    // the file the run writes, as it is before
  std::function<void()> lay_down;  // writes every file as it is before the run
  /// Checks a run that ended on its own, all calls made (no fault: n is 0).
  std::function<void(const RunResult&, const Fault&)> kept_promise;
  /// Checks a run ended with SIGKILL at a call.
  std::function<void(const Fault&)> kept_promise_killed;
  /// Checks the files a whole run left, and its traced calls.
  std::function<void(const std::vector<Call>&)> complete;
};

// A row of the table: a run and how it is tried.
struct RunRow {
  std::string name;
  std::function<Trial(const TempDir&)> make;
  std::vector<int> errors;                   // every call in turn fails with each of these
  std::vector<std::string> full_disk_calls;  // ENOSPC at each call of these names
  std::vector<std::string> fiu_points;       // libfiu fails each from its first use on
  bool flushes_checked = false;              // a put: each flush failing has its own promise
};

// Names the row in the tests' names.
void PrintTo(const RunRow& row, std::ostream* out) {
  *out << row.name;
}

// --- The undo ---

// `.vek-undo` beside the file.
std::string undo_folder_of(const std::string& file) {
  return file.substr(0, file.find_last_of('/')) + "/.vek-undo";
}

// After a run that keeps an undo, cut short or not: `vek undo` brings back every old picture,
// or, where no picture changed, may say there is no undo.
void expect_undone(const std::string& file, const Bytes& before, const std::string& context) {
  const Bytes now = read_file(file);
  const unsigned count = before[8] | before[9] << 8;
  bool changed = false;
  for (unsigned i = 0; i < count; ++i) {
    changed |= reference_extract(now, i).raw != reference_extract(before, i).raw;
  }
  restore_wrapper();
  const RunResult r = run_vek({}, {"undo", file});
  if (r.status != 0) {
    EXPECT_FALSE(changed) << context << ": a picture changed, and no undo is kept: " << r.err;
    EXPECT_EQ(r.status, 1) << context;
    EXPECT_EQ(r.err, "vek: " + file + ": has no undo in " + undo_folder_of(file) + "\n") << context;
  }
  const Bytes undone = read_file(file);
  for (unsigned i = 0; i < count; ++i) {
    EXPECT_EQ(reference_extract(undone, i).raw, reference_extract(before, i).raw)
        << context << ": entry " << i << " undone (" << r.out << r.err << ")";
  }
}

// The calls of a whole run that keeps an undo: the undo is flushed before it is given its name,
// and its folder flushed after, before anything else is written.
void expect_undo_flushed_first(const std::vector<Call>& calls) {
  const auto named = std::find_if(calls.begin(), calls.end(),
                                  [](const Call& call) { return call.name == "rename"; });
  ASSERT_NE(named, calls.end()) << "the undo is given its name";
  const auto flushed = [](auto from, auto to) {
    for (auto call = from; call != to; ++call) {
      if (call->name == "fsync" || call->name == "fdatasync") return true;
      if (call->name.find("write") != std::string::npos || call->name == "posix_fallocate" ||
          call->name == "ftruncate") {
        return false;
      }
    }
    return false;
  };
  EXPECT_TRUE(flushed(named + 1, calls.end())) << "the folder is flushed before a write";
  EXPECT_TRUE(flushed(std::make_reverse_iterator(named), calls.rend()))
      << "the undo is flushed after its last write and before it is named";
}

// --- vek put ---

// The slot writes of a put: pwrites of 4 bytes inside the table.
std::size_t first_slot_write(const std::vector<Call>& calls, const Bytes& file) {
  const std::size_t table_end = 12 + 4 * std::size_t(file[8] | file[9] << 8);
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const Call& call = calls[n - 1];
    if (call.name == "pwrite" && call.size == 4 && call.offset < table_end) return n;
  }
  return calls.size() + 1;
}

// `undo`: the put keeps its undo, which is checked after each run; else --no-undo, the commit
// protocol's promises alone.
Trial put_trial(const TempDir& dir, const PutCase& c, bool undo) {
  const std::string file = dir.path("pics.vek"), image = dir.path("new.raw");
  Trial t;
  t.args = {"put", file, std::to_string(c.index), image, "--format", "raw"};
  t.before = c.before;
  if (c.grow) t.args.push_back("--grow");
  if (c.unshare) t.args.push_back("--unshare");
  if (!undo) t.args.push_back("--no-undo");
  t.lay_down = [=] {
    write_file(file, c.before);
    write_file(image, c.image);
    std::filesystem::remove_all(undo_folder_of(file));
  };
  // Exit 1 with a message naming the file and every promise of a put that did not complete;
  // or exit 0 and the complete put.
  t.kept_promise = [=](const RunResult& r, const Fault& f) {
    const Bytes now = read_file(file);
    if (r.status == 0) {
      EXPECT_EQ(now, c.after) << f.context << ": a run that succeeds completes the put";
      return;
    }
    EXPECT_EQ(r.status, 1) << f.context << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("vek: " + file + ": ") || r.err.starts_with("vek: " + image))
        << f.context << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << f.context << ": " << r.err;
    if (r.err.find("the file is unchanged") != std::string::npos) {
      EXPECT_EQ(now, c.before) << f.context << ": " << r.err;
    }
    expect_whole_images(c, now, f.context + " (" + r.err + ")");
    // Where the message says the new image is, it is.
    if (const std::size_t at = r.err.find("at offset "); at != std::string::npos) {
      const unsigned long offset = std::stoul(r.err.substr(at + 10));
      ASSERT_LT(offset, now.size()) << f.context << ": " << r.err;
      const Bytes there = with_slot(now, c.index, static_cast<std::uint32_t>(offset));
      EXPECT_EQ(reference_extract(there, c.index).raw, c.image) << f.context << ": " << r.err;
    }
    // Before any slot names the copy, what was written is cut back.
    if (f.calls && f.n < first_slot_write(*f.calls, c.before)) {
      EXPECT_EQ(now, c.before) << f.context << ": " << r.err;
    }
    if (undo) expect_undone(file, c.before, f.context + " (" + r.err + ")");
  };
  t.kept_promise_killed = [=](const Fault& f) {
    expect_whole_images(c, read_file(file), f.context);
    if (undo) expect_undone(file, c.before, f.context);
  };
  t.complete = [=](const std::vector<Call>& calls) {
    ASSERT_EQ(read_file(file), c.after) << "a whole run";
    EXPECT_LE(first_slot_write(calls, c.before), calls.size()) << "the put points slots";
    if (undo) expect_undo_flushed_first(calls);
  };
  return t;
}

// The rows of the puts of put_cases at this size; `undo`: keeping their undo.
std::vector<RunRow> put_rows(unsigned width, unsigned height, const std::string& size,
                             bool undo = false) {
  std::vector<RunRow> rows;
  const std::vector<PutCase> cases = put_cases(width, height);
  const char* const names[] = {"InPlaceShared", "InPlaceLastGrowing", "GrownShared",
                               "GrownUnshared"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RunRow row;
    row.name = std::string("Put") + names[i] + size + (undo ? "Undone" : "");
    row.make = [width, height, i, undo](const TempDir& dir) {
      return put_trial(dir, put_cases(width, height)[i], undo);
    };
    row.errors = {EIO};
    row.full_disk_calls = {"posix_fallocate", "writev", "pwrite"};
    if (undo) row.full_disk_calls.push_back("write");  // the undo's
    row.fiu_points = {"posix/io/oc/open",      "posix/io/rw/read",    "posix/io/rw/write",
                      "posix/io/rw/pwrite",    "posix/io/rw/writev",  "posix/io/sync/fsync",
                      "posix/io/rw/ftruncate", "posix/io/dir/rename", "posix/mm/mmap"};
    row.flushes_checked = true;
    rows.push_back(row);
  }
  return rows;
}

// --- vek pack ---

// `old_file`: OUT holds an old file before the run, else there is none.
Trial pack_trial(const TempDir& dir, unsigned width, unsigned height, bool old_file) {
  const PackCase c = pack_case(dir, width, height);
  const std::string out_dir = dir.path("out");
  Trial t;
  t.args = {"pack", c.dir, c.out};
  t.before = old_file ? c.old_out : Bytes{};
  t.lay_down = [=] {
    if (old_file) {
      write_file(c.out, c.old_out);
    } else {
      std::filesystem::remove(c.out);
    }
  };
  // OUT is the old file or the whole new one, and nothing is left beside it.
  t.kept_promise = [=](const RunResult& r, const Fault& f) {
    const Bytes now = read_file(c.out);
    EXPECT_TRUE(now == c.old_out || now == c.made) << f.context << ": " << r.err;
    if (r.status == 0) {
      EXPECT_EQ(now, c.made) << f.context;
    } else {
      EXPECT_EQ(r.status, 1) << f.context;
      EXPECT_TRUE(r.err.starts_with("vek: " + c.out + ": ") ||
                  r.err.starts_with("vek: " + c.dir + "/"))
          << f.context << ": " << r.err;
      if (r.err.find("the file is unchanged") != std::string::npos) {
        EXPECT_EQ(now, c.old_out) << f.context;
      }
    }
    if (f.call != "unlink" && f.call != "posix/io/dir/unlink") {
      EXPECT_EQ(names_besides(out_dir, "new.vek"), std::vector<std::string>{})
          << f.context << ": " << r.err;
    }
  };
  t.kept_promise_killed = [=](const Fault& f) {
    if (!old_file && !exists(c.out)) return;
    const Bytes now = read_file(c.out);
    EXPECT_TRUE(now == c.made || (old_file && now == c.old_out)) << f.context;
  };
  t.complete = [=](const std::vector<Call>&) { ASSERT_EQ(read_file(c.out), c.made); };
  return t;
}

RunRow pack_row(const std::string& name, unsigned width, unsigned height, bool old_file) {
  RunRow row;
  row.name = name;
  row.make = [=](const TempDir& dir) { return pack_trial(dir, width, height, old_file); };
  row.errors = {EIO};
  row.full_disk_calls = {"write", "writev", "pwrite"};
  row.fiu_points = {"posix/io/oc/open",      "posix/io/rw/read",    "posix/io/rw/write",
                    "posix/io/rw/pwrite",    "posix/io/rw/writev",  "posix/io/sync/fsync",
                    "posix/io/rw/ftruncate", "posix/io/dir/rename", "posix/mm/mmap",
                    "posix/io/dir/unlink"};
  return row;
}

// --- vek import ---

// An import of several entries of the project: in place, one through a shared place, one
// grown, the entry stored last growing the file.
// `undo`: the import keeps its undo, and each run is undone; else --no-undo, and each run is
// finished by running it again.
Trial import_trial(const TempDir& dir, bool undo) {
  const SampleFile data = import_project();
  const std::string vek = dir.path("pics.vek"), out = dir.path("out");
  write_file(vek, data.file);
  restore_wrapper();
  EXPECT_EQ(run_vek({}, {"export", vek, out, "--format", "raw"}).status, 0);
  write_file(out + "/00000.raw", sparse_picture(6));
  write_file(out + "/00001.raw", sparse_picture(7));
  write_file(out + "/00002.raw", dense_picture(3));
  write_file(out + "/00003.raw", dense_picture(4));
  const std::vector<Bytes> after = {sparse_picture(6), sparse_picture(7), dense_picture(3),
                                    dense_picture(4), sparse_picture(7)};
  Trial t;
  t.args = {"import", out, vek, "--grow"};
  if (!undo) t.args.push_back("--no-undo");
  t.before = data.file;
  t.lay_down = [=] {
    write_file(vek, data.file);
    std::filesystem::remove_all(undo_folder_of(vek));
  };
  // Every entry decodes to its old or its new image, and nothing changed in the bytes before
  // the old end outside the changed entries' places and slots; running the import again
  // completes it.
  const auto expect_old_or_new_and_finished = [=](const std::string& context) {
    const Bytes now = read_file(vek);
    ASSERT_GE(now.size(), 12u + 4 * 5) << context;
    for (unsigned i = 0; i < 5; ++i) {
      const Extraction is = reference_extract(now, i);
      EXPECT_EQ(is.outcome, Outcome::ok) << context << ": entry " << i;
      EXPECT_TRUE(is.raw == data.images[i] || is.raw == after[i]) << context << ": entry " << i;
    }
    // The header, and the place of entry 2, which moves: its old bytes stay where they were.
    EXPECT_TRUE(std::equal(data.file.begin(), data.file.begin() + 12, now.begin())) << context;
    const std::size_t from = slot_of(data.file, 2), to = slot_of(data.file, 3);
    EXPECT_TRUE(std::equal(data.file.begin() + from, data.file.begin() + to, now.begin() + from))
        << context << ": entry 2's old place";
    if (undo) {
      expect_undone(vek, data.file, context);
      return;
    }
    restore_wrapper();
    const RunResult again = run_vek({}, {"import", out, vek, "--grow", "--no-undo"});
    EXPECT_EQ(again.status, 0) << context << ": " << again.err;
    expect_images(vek, after, context + ", run again");
  };
  t.kept_promise = [=](const RunResult& r, const Fault& f) {
    if (r.status == 0) {
      expect_images(vek, after, f.context);
      return;
    }
    EXPECT_EQ(r.status, 1) << f.context << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("vek: ")) << f.context << ": " << r.err;
    if (r.err.find("the file is unchanged") != std::string::npos) {
      EXPECT_EQ(read_file(vek), data.file) << f.context << ": " << r.err;
    }
    expect_old_or_new_and_finished(f.context + " (" + r.err + ")");
  };
  t.kept_promise_killed = [=](const Fault& f) { expect_old_or_new_and_finished(f.context); };
  t.complete = [=](const std::vector<Call>& calls) {
    expect_images(vek, after, "a whole run");
    EXPECT_GT(calls.size(), 10u);
    if (undo) expect_undo_flushed_first(calls);
  };
  return t;
}

RunRow import_row(bool undo = false) {
  RunRow row;
  row.name = undo ? "ImportUndone" : "Import";
  row.make = [undo](const TempDir& dir) { return import_trial(dir, undo); };
  row.errors = {EIO, ENOSPC};
  row.fiu_points = {"posix/io/oc/open",    "posix/io/rw/read",      "posix/io/rw/pread",
                    "posix/io/rw/write",   "posix/io/rw/pwrite",    "posix/io/rw/writev",
                    "posix/io/sync/fsync", "posix/io/rw/ftruncate", "posix/mm/mmap"};
  return row;
}

// --- vek apply ---

// A patch of the project's pictures as import_trial leaves them, made by vek diff against a
// file of those pictures laid out afresh, applied to the project: entries in place, the two
// entries of a shared place each moved with its own slot, one grown, the entry stored last
// growing the file. `undo`: the apply keeps its undo, and each run is undone; else --no-undo,
// and each run is finished by running it again.
Trial apply_trial(const TempDir& dir, bool undo) {
  const SampleFile data = import_project();
  const std::string vek = dir.path("pics.vek"), patch = dir.path("mod.vekpatch");
  const std::vector<Bytes> after = {sparse_picture(6), sparse_picture(7), dense_picture(3),
                                    dense_picture(4), sparse_picture(7)};
  const std::string modded = dir.path("modded.vek");
  write_file(vek, data.file);
  write_file(modded, canonical_file(PROJECT_WIDTH, PROJECT_HEIGHT, after).bytes());
  restore_wrapper();
  const RunResult made = run_vek({}, {"diff", vek, modded, patch});
  EXPECT_EQ(made.status, 0) << made.err;
  Trial t;
  t.args = {"apply", patch, vek};
  if (!undo) t.args.push_back("--no-undo");
  t.before = data.file;
  t.lay_down = [=] {
    write_file(vek, data.file);
    std::filesystem::remove_all(undo_folder_of(vek));
  };
  // Every entry decodes to its old or its new picture, the header and the old place of the
  // entry that moves are as they were, and running the apply again completes it.
  const auto expect_old_or_new_and_finished = [=](const std::string& context) {
    const Bytes now = read_file(vek);
    ASSERT_GE(now.size(), 12u + 4 * 5) << context;
    for (unsigned i = 0; i < 5; ++i) {
      const Extraction is = reference_extract(now, i);
      EXPECT_EQ(is.outcome, Outcome::ok) << context << ": entry " << i;
      EXPECT_TRUE(is.raw == data.images[i] || is.raw == after[i]) << context << ": entry " << i;
    }
    EXPECT_TRUE(std::equal(data.file.begin(), data.file.begin() + 12, now.begin())) << context;
    const std::size_t from = slot_of(data.file, 2), to = slot_of(data.file, 3);
    EXPECT_TRUE(std::equal(data.file.begin() + from, data.file.begin() + to, now.begin() + from))
        << context << ": entry 2's old place";
    if (undo) {
      expect_undone(vek, data.file, context);
      return;
    }
    restore_wrapper();
    const RunResult again = run_vek({}, {"apply", patch, vek, "--no-undo"});
    EXPECT_EQ(again.status, 0) << context << ": " << again.err;
    expect_images(vek, after, context + ", run again");
  };
  t.kept_promise = [=](const RunResult& r, const Fault& f) {
    if (r.status == 0) {
      expect_images(vek, after, f.context);
      return;
    }
    EXPECT_EQ(r.status, 1) << f.context << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("vek: ")) << f.context << ": " << r.err;
    if (r.err.find("unchanged") != std::string::npos) {
      EXPECT_EQ(read_file(vek), data.file) << f.context << ": " << r.err;
    }
    expect_old_or_new_and_finished(f.context + " (" + r.err + ")");
  };
  t.kept_promise_killed = [=](const Fault& f) { expect_old_or_new_and_finished(f.context); };
  t.complete = [=](const std::vector<Call>& calls) {
    expect_images(vek, after, "a whole run");
    EXPECT_GT(calls.size(), 10u);
    if (undo) expect_undo_flushed_first(calls);
  };
  return t;
}

RunRow apply_row(bool undo = false) {
  RunRow row;
  row.name = undo ? "ApplyUndone" : "Apply";
  row.make = [undo](const TempDir& dir) { return apply_trial(dir, undo); };
  row.errors = {EIO, ENOSPC};
  row.full_disk_calls = {"posix_fallocate", "pwrite"};
  if (undo) row.full_disk_calls.push_back("write");  // the undo's
  row.fiu_points = {"posix/io/oc/open",    "posix/io/rw/read",      "posix/io/rw/pread",
                    "posix/io/rw/write",   "posix/io/rw/pwrite",    "posix/io/rw/writev",
                    "posix/io/sync/fsync", "posix/io/rw/ftruncate", "posix/mm/mmap"};
  return row;
}

// --- The table ---

// Small runs, tried call by call.
std::vector<RunRow> small_runs() {
  std::vector<RunRow> rows = put_rows(64, 40, "");
  rows.push_back(pack_row("Pack", 48, 30, true));
  rows.push_back(import_row());
  rows.push_back(apply_row());
  // The same runs keeping their undo: every run, whole or broken, is undone after.
  for (const RunRow& row : put_rows(64, 40, "", true)) rows.push_back(row);
  rows.push_back(import_row(true));
  rows.push_back(apply_row(true));
  return rows;
}

// Runs killed at each call: the put and the pack large enough that their images and encodings
// span several windows of the file (1024 x 3000), the pack both over an old file and making a
// new one.
std::vector<RunRow> killed_runs() {
  std::vector<RunRow> rows = put_rows(1024, 3000, "Large");
  rows.push_back(pack_row("PackLargeOverAnOldFile", 1024, 3000, true));
  rows.push_back(pack_row("PackLargeANewFile", 1024, 3000, false));
  rows.push_back(import_row());
  rows.push_back(apply_row());
  for (const RunRow& row : put_rows(64, 40, "", true)) rows.push_back(row);
  rows.push_back(import_row(true));
  rows.push_back(apply_row(true));
  return rows;
}

class WriteRun : public testing::TestWithParam<RunRow> {
 protected:
  WriteRun() : trial(GetParam().make(dir)) {}

  // The calls of a whole run, whose files it checks.
  std::vector<Call> whole_run() {
    trial.lay_down();
    restore_wrapper();
    const std::vector<Call> calls = traced_calls(trial.args, dir.path("trace"));
    trial.complete(calls);
    return calls;
  }

  RunResult run_with(const std::vector<std::string>& prefix) {
    trial.lay_down();
    restore_wrapper();
    return run_vek(prefix, trial.args);
  }

  TempDir dir;
  Trial trial;
};

class FailingEachCall : public WriteRun {};

TEST_P(FailingEachCall, InTurnKeepsThePromise) {
  const std::vector<Call> calls = whole_run();
  for (const int error : GetParam().errors) {
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      const RunResult r = run_with(preloaded(n, false, error));
      const Fault f{calls[n - 1].name, n, &calls,
                    "call " + std::to_string(n) + " (" + calls[n - 1].name + ") failing with " +
                        std::to_string(error)};
      trial.kept_promise(r, f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, FailingEachCall, testing::ValuesIn(small_runs()));

class KilledAtEachCall : public WriteRun {};

TEST_P(KilledAtEachCall, KeepsThePromise) {
  const std::vector<Call> calls = whole_run();
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const RunResult r = run_with(preloaded(n, true));
    const Fault f{calls[n - 1].name, n, &calls,
                  "killed at call " + std::to_string(n) + " (" + calls[n - 1].name + ")"};
    EXPECT_EQ(r.status, 128 + SIGKILL) << f.context;
    trial.kept_promise_killed(f);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, KilledAtEachCall, testing::ValuesIn(killed_runs()));

std::vector<RunRow> with_full_disk_calls() {
  std::vector<RunRow> rows;
  for (const RunRow& row : small_runs()) {
    if (!row.full_disk_calls.empty()) rows.push_back(row);
  }
  return rows;
}

class ADiskThatFillsUp : public WriteRun {};

TEST_P(ADiskThatFillsUp, AtEachWriteFailsTheRunSayingSo) {
  const std::vector<Call> calls = whole_run();
  const std::vector<std::string>& names = GetParam().full_disk_calls;
  std::size_t tried = 0;
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const std::string& name = calls[n - 1].name;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    ++tried;
    const RunResult r = run_with(preloaded(n, false, ENOSPC));
    const Fault f{name, n, &calls, "no space at call " + std::to_string(n) + " (" + name + ")"};
    trial.kept_promise(r, f);
    EXPECT_EQ(r.status, 1) << f.context;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << f.context << r.err;
  }
  EXPECT_GT(tried, 0u) << "the run writes";
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, ADiskThatFillsUp, testing::ValuesIn(with_full_disk_calls()));

class Libfiu : public WriteRun {};

TEST_P(Libfiu, FailingEachKindOfCallFromItsFirstUseOnKeepsThePromise) {
  for (const std::string& point : GetParam().fiu_points) {
    const RunResult r = run_with(under_fiu(point, dir));
    trial.kept_promise(r, Fault{point, 0, nullptr, point + " failing"});
  }
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, Libfiu, testing::ValuesIn(small_runs()));

std::vector<RunRow> puts() {
  return put_rows(64, 40, "");
}

class AFailedFlush : public WriteRun {};

TEST_P(AFailedFlush, NeverClaimsTheDiskUnchanged) {
  // The system may drop the pages whose write failed: after a failed fsync only what the file
  // reads as is known.
  const std::string unknown = "; a flush failed, so what the disk holds is not known\n";
  const std::vector<Call> calls = whole_run();
  const std::string file = trial.args[1];
  bool first = true;
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    if (calls[n - 1].name != "fsync") continue;
    const RunResult r = run_with(preloaded(n, false));
    const Fault f{"fsync", n, &calls, "fsync at call " + std::to_string(n) + " failing"};
    trial.kept_promise(r, f);
    // The flush after the copy is cut off may fail: the put is complete all the same, and
    // bytes a crash could bring back past the end are named by no slot.
    if (r.status == 0) continue;
    EXPECT_EQ(r.err.find("unchanged"), std::string::npos) << f.context << ": " << r.err;
    if (first) {
      // The copy past the end was written, its flush failed, and it was cut off again.
      EXPECT_EQ(r.err, "vek: " + file +
                           ": cannot write: Input/output error; the file reads as it did "
                           "before the put" +
                           unknown)
          << f.context;
      EXPECT_EQ(read_file(file), trial.before) << f.context;
    }
    first = false;
  }
  EXPECT_FALSE(first) << "the put flushes";
}

INSTANTIATE_TEST_SUITE_P(WriteFaults, AFailedFlush, testing::ValuesIn(puts()));

// --- File size limits ---

std::vector<std::string> put_args(const PutCase& c, const std::string& file,
                                  const std::string& image) {
  std::vector<std::string> args = {"put", file,       std::to_string(c.index), image, "--format",
                                   "raw", "--no-undo"};
  if (c.grow) args.push_back("--grow");
  if (c.unshare) args.push_back("--unshare");
  return args;
}

TEST(FullDiskPut, AFileSizeLimitStopsThePutBeforeItsFirstByte) {
  TempDir dir;
  const std::string file = dir.path("pics.vek"), image = dir.path("new.raw");
  for (const PutCase& c : put_cases(64, 40)) {
    write_file(image, c.image);
    // The copy needs the room of the new encoding past the end of the file, or past the end of
    // the write in place, whichever is further: a put in place needs that room for a moment.
    const std::size_t encoding = reference_entry(c.image, 64, 40).size();
    const std::size_t needed = c.grow ? c.after.size() : c.after.size() + encoding;
    for (const std::size_t limit : {c.before.size(), c.before.size() + 1, needed - 1}) {
      write_file(file, c.before);
      RunOptions options;
      options.file_size_limit = limit;
      const RunResult r = run_vek({}, put_args(c, file, image), options);
      const std::string context = c.what + ", limit " + std::to_string(limit);
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_EQ(r.err, "vek: " + file + ": cannot write: File too large; the file is unchanged\n")
          << context;
      EXPECT_EQ(read_file(file), c.before) << context;
    }
    write_file(file, c.before);
    RunOptions enough;
    enough.file_size_limit = needed;
    EXPECT_EQ(run_vek({}, put_args(c, file, image), enough).status, 0) << c.what;
    EXPECT_EQ(read_file(file), c.after) << c.what;
  }
}

TEST(FullDiskPack, AFileSizeLimitLeavesOutAsItWas) {
  TempDir dir;
  const PackCase c = pack_case(dir, 48, 30);
  const std::vector<std::string> args = {"pack", c.dir, c.out};
  // Limits that let the images through their scratch files (48 x 30 bytes) but not OUT.
  for (const std::size_t limit : {std::size_t{48 * 30}, c.made.size() - 1}) {
    RunOptions options;
    options.file_size_limit = limit;
    const RunResult r = run_vek({}, args, options);
    const std::string context = "limit " + std::to_string(limit);
    EXPECT_EQ(r.status, 1) << context;
    EXPECT_EQ(r.err, "vek: " + c.out + ": cannot write: File too large; the file is unchanged\n")
        << context;
    EXPECT_EQ(read_file(c.out), c.old_out) << context;
    EXPECT_EQ(names_besides(dir.path("out"), "new.vek"), std::vector<std::string>{}) << context;
  }
  RunOptions enough;
  enough.file_size_limit = c.made.size();
  EXPECT_EQ(run_vek({}, args, enough).status, 0);
  EXPECT_EQ(read_file(c.out), c.made);
}

}  // namespace
}  // namespace vek::test
