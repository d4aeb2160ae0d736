// vek undo end to end: the undo every put, import and apply keeps, taken back, refused when the
// entries were changed since, bounded, turned off, and refusing the change when it cannot be
// kept. (Runs killed or failed at each call, then undone, are in the table of
// write_faults_test.cpp; a save from the page, in vek_serve_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "put_pack_runs.h"

namespace vek::test {
namespace {

class Undo : public testing::Test {
 protected:
  Undo() { write_file(vek, data.file); }

  RunResult vek_run(const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix = {}) {
    restore_wrapper();
    return run_vek(prefix, args);
  }

  // Puts `image` into `entry` with these options after the put's own; the put must succeed.
  void put(unsigned entry, const Bytes& image, std::vector<std::string> options = {}) {
    const std::string raw = dir.path("new.raw");
    write_file(raw, image);
    std::vector<std::string> args = {"put", vek,     std::to_string(entry), raw, "--format",
                                     "raw", "--grow"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = vek_run(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The undos of pics.vek in `folder`, oldest first, by name.
  std::vector<std::string> undos(const std::string& in) const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(in)) return names;
    for (const auto& item : std::filesystem::directory_iterator(in)) {
      const std::string name = item.path().filename();
      if (name.starts_with("pics.vek.") && name.ends_with(".vekpatch")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> undos() const { return undos(folder); }

  TempDir dir;
  const SampleFile data = import_project();
  const std::string vek = dir.path("pics.vek");
  const std::string folder = dir.path(".vek-undo");
};

mode_t mode_of(const std::string& path) {
  struct stat seen {};
  EXPECT_EQ(::stat(path.c_str(), &seen), 0) << path;
  return seen.st_mode & 0777;
}

TEST_F(Undo, AfterAPutBringsBackTheOldPicturesAndStepsBackOneChangeAtATime) {
  const struct {
    const char* what;
    unsigned entry;
    Bytes image;
    std::vector<unsigned> shown;  // the entries that show it
  } puts[] = {
      {"in place", 0, sparse_picture(1), {0}},
      {"in place, through a shared place", 4, sparse_picture(2), {1, 4}},
      {"grown to the end", 2, dense_picture(3), {2}},
  };
  std::vector<std::vector<Bytes>> states = {data.images};
  for (const auto& p : puts) {
    put(p.entry, p.image);
    std::vector<Bytes> now = states.back();
    for (const unsigned i : p.shown) now[i] = p.image;
    expect_images(vek, now, p.what);
    states.push_back(now);
  }
  // One undo a put, the folder and the files for the user alone.
  ASSERT_EQ(undos().size(), 3u);
  EXPECT_EQ(mode_of(folder), 0700u);
  for (const std::string& name : undos()) EXPECT_EQ(mode_of(folder + "/" + name), 0600u) << name;

  // Newest first: the grown put is undone first.
  for (std::size_t step = 3; step > 0; --step) {
    const auto& p = puts[step - 1];
    const std::size_t entries = p.shown.size();
    const RunResult r = vek_run({"undo", vek});
    EXPECT_EQ(r.status, 0) << p.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << p.what;
    EXPECT_TRUE(r.out.starts_with("undid the change of 20")) << r.out;
    EXPECT_TRUE(r.out.ends_with(": " + std::to_string(entries) +
                                (entries == 1 ? " entry\n" : " entries\n")))
        << r.out;
    expect_images(vek, states[step - 1], std::string("undoing the put ") + p.what);
    EXPECT_EQ(undos().size(), step - 1) << "the undo used goes";
  }
  const RunResult none = vek_run({"undo", vek});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vek: " + vek + ": has no undo in " + folder + "\n");
  expect_images(vek, data.images, "no undo left");
}

TEST_F(Undo, AfterAnImportBringsBackEveryPictureItChanged) {
  const std::string out = dir.path("out");
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
  write_file(out + "/00000.raw", sparse_picture(6));
  write_file(out + "/00002.raw", dense_picture(3));
  const RunResult imported = vek_run({"import", out, vek, "--grow"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "2 entries changed (1 grown), 3 unchanged\n");
  EXPECT_EQ(imported.err, "");
  ASSERT_EQ(undos().size(), 1u);
  const RunResult listed = vek_run({"undo", vek, "--list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("  2 entries  "), std::string::npos) << listed.out;

  const RunResult r = vek_run({"undo", vek});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_images(vek, data.images, "the import undone");
  // The folder's pictures are the changed ones still: importing again redoes the change.
  ASSERT_EQ(vek_run({"import", out, vek, "--grow"}).status, 0);
  std::vector<Bytes> after = data.images;
  after[0] = sparse_picture(6);
  after[2] = dense_picture(3);
  expect_images(vek, after, "imported again");
}

TEST_F(Undo, AfterAnApplyBringsBackTheOldPicturesAndTheApplyCanBeDoneAgain) {
  // A patch from a copy with two entries changed, one of them grown.
  const std::string copy = dir.path("copy.vek"), patch = dir.path("mod.vekpatch");
  write_file(copy, data.file);
  const std::string raw = dir.path("new.raw");
  for (const auto& [entry, picture] :
       {std::pair{"0", sparse_picture(5)}, {"2", dense_picture(6)}}) {
    write_file(raw, picture);
    ASSERT_EQ(vek_run({"put", copy, entry, raw, "--format", "raw", "--grow", "--no-undo"}).status,
              0);
  }
  ASSERT_EQ(vek_run({"diff", vek, copy, patch}).status, 0);
  const RunResult applied = vek_run({"apply", patch, vek});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  std::vector<Bytes> after = data.images;
  after[0] = sparse_picture(5);
  after[2] = dense_picture(6);
  expect_images(vek, after, "applied");
  ASSERT_EQ(undos().size(), 1u);

  const RunResult r = vek_run({"undo", vek});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(": 2 entries\n")) << r.out;
  expect_images(vek, data.images, "the apply undone");
  EXPECT_EQ(undos().size(), 0u);
  // The patch goes in again, and an apply that finds it applied keeps no undo.
  EXPECT_EQ(vek_run({"apply", patch, vek}).status, 0);
  expect_images(vek, after, "applied again");
  const RunResult twice = vek_run({"apply", patch, vek});
  EXPECT_EQ(twice.out, "already applied\n");
  EXPECT_EQ(undos().size(), 1u);
  // A dry run keeps none either.
  EXPECT_EQ(vek_run({"undo", vek}).status, 0);
  EXPECT_EQ(vek_run({"apply", patch, vek, "--dry-run"}).status, 0);
  EXPECT_EQ(undos().size(), 0u);
  expect_images(vek, data.images, "a dry run");
}

TEST_F(Undo, WithVerboseTheChangeSaysWhatItsUndoTook) {
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(4));
  const RunResult r = vek_run({"put", vek, "1", raw, "--format", "raw", "--verbose"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(undos().size(), 1u);
  const std::string path = folder + "/" + undos()[0];
  EXPECT_EQ(r.out, "");
  const std::size_t size = read_file(path).size();
  char words[32];
  if (size < 1024) {
    std::snprintf(words, sizeof words, "%zu bytes", size);
  } else {
    std::snprintf(words, sizeof words, "%.1f KiB", static_cast<double>(size) / 1024);
  }
  EXPECT_EQ(r.err, "undo: 2 entries, " + std::string(words) + " in " + path + "\n");
}

TEST_F(Undo, IsRefusedWhenTheEntriesWereChangedSinceListingEachAndChangingNothing) {
  put(0, sparse_picture(1));
  put(2, sparse_picture(2));
  // Both entries changed again, without an undo: the latest undo (entry 2's) no longer fits.
  put(2, sparse_picture(3), {"--no-undo"});
  const Bytes before = read_file(vek);
  const RunResult r = vek_run({"undo", vek});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(undos().size(), 2u);
  const std::string latest = folder + "/" + undos()[1];
  const std::size_t from = r.err.rfind("the change of ") + 14;
  const std::string time = r.err.substr(from, r.err.find(" was not undone") - from);
  EXPECT_EQ(r.err, "vek: " + vek +
                       ": entry 2 was changed since: it holds neither the base's nor the patch's "
                       "picture\n"
                       "vek: " +
                       vek + ": the change of " + time +
                       " was not undone; the file is unchanged; vek apply --force " + latest + " " +
                       vek + " writes it anyway\n");
  EXPECT_EQ(read_file(vek), before);
  EXPECT_EQ(undos().size(), 2u) << "a refused undo is kept";
}

TEST_F(Undo, KeepsTheNewestTwentyOfAFile) {
  std::vector<std::string> seen;
  for (unsigned i = 0; i < 21; ++i) {
    put(i % 2, sparse_picture(10 + i));
    const std::vector<std::string> now = undos();
    for (const std::string& name : now) {
      if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
    }
    EXPECT_EQ(now.size(), std::min(i + 1, 20u)) << "after put " << i;
  }
  ASSERT_EQ(seen.size(), 21u) << "each put has an undo of its own name";
  // The oldest went; the others stay, in the order they were made.
  EXPECT_EQ(undos(), std::vector<std::string>(seen.begin() + 1, seen.end()));
}

TEST_F(Undo, KeepsTheUndosOfAFileWithinTheirBytes) {
  // The bound on bytes is 64 MiB; the tests' hidden setting makes it that of two undos and a
  // half. Two pictures that differ in one visible pixel take turns in entry 0, so that every
  // undo holds one of them, of about the same size.
  const Bytes a = sparse_picture(20);
  Bytes b = a;
  const auto visible = std::find_if(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
  ASSERT_NE(visible, b.end());
  *visible = static_cast<std::uint8_t>(*visible % 200 + 1);
  put(0, a, {"--no-undo"});
  put(0, b);
  ASSERT_EQ(undos().size(), 1u);
  const std::size_t one = read_file(folder + "/" + undos()[0]).size();
  const std::vector<std::string> bound = {"/usr/bin/env",
                                          "VEK_TEST_UNDO_BYTES=" + std::to_string(one * 5 / 2)};
  std::vector<std::string> made = undos();
  const std::string raw = dir.path("new.raw");
  for (unsigned i = 1; i < 4; ++i) {
    write_file(raw, i % 2 == 1 ? a : b);
    const RunResult r = vek_run({"put", vek, "0", raw, "--format", "raw"}, bound);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& name : undos()) {
      if (std::find(made.begin(), made.end(), name) == made.end()) made.push_back(name);
    }
    EXPECT_EQ(undos().size(), std::min(i + 1, 2u)) << "after put " << i;
  }
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(undos(), std::vector<std::string>(made.begin() + 2, made.end()));
  // The newest stays even when it alone holds more than the bound.
  write_file(raw, a);
  const RunResult r =
      vek_run({"put", vek, "0", raw, "--format", "raw"}, {"/usr/bin/env", "VEK_TEST_UNDO_BYTES=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(undos().size(), 1u);
}

TEST_F(Undo, NoUndoWritesNone) {
  put(0, sparse_picture(1), {"--no-undo"});
  const std::string out = dir.path("out");
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw"}).status, 0);
  write_file(out + "/00001.raw", sparse_picture(2));
  const RunResult r = vek_run({"import", out, vek, "--no-undo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists(folder));
  std::vector<Bytes> after = data.images;
  after[0] = sparse_picture(1);
  after[1] = after[4] = sparse_picture(2);
  expect_images(vek, after, "written without an undo");
}

TEST_F(Undo, GoesWhereTheOptionOrTheEnvironmentSaysAndKeepsEachFilesApart) {
  const std::string chosen = dir.path("chosen"), set = dir.path("set");
  const std::string other = dir.path("other.vek");
  write_file(other, data.file);
  put(0, sparse_picture(1), {"--undo-dir", chosen});
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(2));
  for (const std::string& file : {vek, other}) {
    const RunResult r = vek_run({"put", file, "3", raw, "--format", "raw", "--grow"},
                                {"/usr/bin/env", "VEK_UNDO_DIR=" + set});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_FALSE(exists(folder));
  EXPECT_EQ(undos(chosen).size(), 1u);
  EXPECT_EQ(undos(set).size(), 1u);  // pics.vek's; other.vek's beside it
  // Undone from the folder the environment names, pics.vek's own undo only.
  const RunResult r = vek_run({"undo", vek}, {"/usr/bin/env", "VEK_UNDO_DIR=" + set});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Bytes> want = data.images;
  want[0] = sparse_picture(1);
  expect_images(vek, want, "pics.vek's put of entry 3 undone");
  std::vector<Bytes> other_want = data.images;
  other_want[3] = sparse_picture(2);
  expect_images(other, other_want, "other.vek untouched");
  EXPECT_EQ(vek_run({"undo", vek, "--undo-dir", chosen}).status, 0);
  expect_images(vek, data.images, "undone from the folder chosen");
}

TEST_F(Undo, ThatCannotBeKeptRefusesTheChangeLeavingTheFileUnchanged) {
  const std::string plain = dir.path("plain");
  write_file(plain, {1});
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(1));
  const struct {
    std::string undo_dir;
    std::string why;
  } cases[] = {
      {plain + "/undo", "cannot make the folder: Not a directory"},
      {plain, "cannot read the folder: Not a directory"},
  };
  for (const auto& c : cases) {
    const RunResult r =
        vek_run({"put", vek, "0", raw, "--format", "raw", "--undo-dir", c.undo_dir});
    EXPECT_EQ(r.status, 1) << c.undo_dir;
    EXPECT_EQ(r.err, "vek: " + vek + ": cannot keep the undo in " + c.undo_dir + " (" + c.why +
                         "); the file is unchanged; --no-undo writes without one\n");
    EXPECT_EQ(read_file(vek), data.file) << c.undo_dir;
  }
  // A folder this user may not write to (root may write anywhere).
  if (::geteuid() != 0) {
    const std::string locked = dir.path("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    const RunResult r = vek_run({"put", vek, "0", raw, "--format", "raw", "--undo-dir", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vek: " + vek + ": cannot keep the undo in " + locked +
                         " (cannot write in the folder: Permission denied); the file is "
                         "unchanged; --no-undo writes without one\n");
    EXPECT_EQ(read_file(vek), data.file);
  }
}

TEST_F(Undo, KilledAfterTheUndosFlushTheFileIsOldAndTheUndoWhole) {
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(1));
  const std::vector<std::string> args = {"put", vek, "0", raw, "--format", "raw"};
  const std::vector<Call> calls = traced_calls(args, dir.path("trace"));
  const auto named = std::find_if(calls.begin(), calls.end(),
                                  [](const Call& call) { return call.name == "rename"; });
  ASSERT_NE(named, calls.end());
  const auto flushed =
      std::find_if(named, calls.end(), [](const Call& call) { return call.name == "fsync"; });
  ASSERT_NE(flushed, calls.end());
  // Killed at the call after the folder's flush: the commit has not begun.
  const std::size_t next = static_cast<std::size_t>(flushed - calls.begin()) + 2;
  write_file(vek, data.file);
  std::filesystem::remove_all(folder);
  const RunResult killed = vek_run(args, preloaded(next, true));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(read_file(vek), data.file);
  ASSERT_EQ(undos().size(), 1u);
  const RunResult listed = vek_run({"undo", vek, "--list"});
  EXPECT_NE(listed.out.find("  1 entry  "), std::string::npos) << listed.out << listed.err;
  // The undo finds the change not made: nothing to write, and the undo goes.
  const RunResult r = vek_run({"undo", vek});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(" is undone already\n")) << r.out;
  EXPECT_EQ(read_file(vek), data.file);
  EXPECT_EQ(undos().size(), 0u);
}

TEST_F(Undo, KilledBeforeTheUndoIsNamedLeavesNoneAndTheNextChangeClearsWhatIsLeft) {
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(1));
  const std::vector<std::string> args = {"put", vek, "0", raw, "--format", "raw"};
  const std::vector<Call> calls = traced_calls(args, dir.path("trace"));
  const auto named = std::find_if(calls.begin(), calls.end(),
                                  [](const Call& call) { return call.name == "rename"; });
  ASSERT_NE(named, calls.end());
  write_file(vek, data.file);
  std::filesystem::remove_all(folder);
  const RunResult killed =
      vek_run(args, preloaded(static_cast<std::size_t>(named - calls.begin()) + 1, true));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(read_file(vek), data.file);
  EXPECT_EQ(undos().size(), 0u);
  const auto names = [&] {
    std::vector<std::string> all;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      all.push_back(item.path().filename());
    }
    return all;
  };
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(names()[0].ends_with(".vekpatch.part")) << names()[0];
  const RunResult none = vek_run({"undo", vek});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "vek: " + vek + ": has no undo in " + folder + "\n");
  put(0, sparse_picture(1));
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(names()[0].ends_with(".vekpatch")) << "the passing name is gone: " << names()[0];
}

TEST_F(Undo, ADamagedUndoIsRefusedAndTheFileLeftAlone) {
  put(0, sparse_picture(1));
  ASSERT_EQ(undos().size(), 1u);
  const std::string path = folder + "/" + undos()[0];
  Bytes undo = read_file(path);
  undo[undo.size() / 2] ^= 0x40;
  write_file(path, undo);
  const Bytes before = read_file(vek);
  const RunResult r = vek_run({"undo", vek});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vek: " + path + ": ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("; " + vek + " is unchanged\n")) << r.err;
  EXPECT_EQ(read_file(vek), before);
  const RunResult listed = vek_run({"undo", vek, "--list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.find(" entry "), std::string::npos) << "listed as damaged: " << listed.out;
}

TEST_F(Undo, OfABrokenEntryHoldsNothingAndSaysSo) {
  // Entry 3, stored last, broken: a run longer than its row.
  const unsigned w = PROJECT_WIDTH, h = PROJECT_HEIGHT;
  VekFile f = canonical_file(w, h, sample_images(w, h, 3, 30));
  f.add_entry(bytes({5, 0, 200, 0, 1, 2, 3}));
  write_file(vek, f.bytes());
  const std::string raw = dir.path("new.raw");
  write_file(raw, sparse_picture(1));
  const RunResult r = vek_run({"put", vek, "3", raw, "--format", "raw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vek: " + vek + ": entry 3 was broken, so its undo does not hold its old records\n");
  EXPECT_EQ(grabbed(vek, 3, dir), sparse_picture(1));
  EXPECT_EQ(undos().size(), 0u) << "nothing to give back";
  // Beside it, an import's undo of an entry changed in place gives the file back byte for byte.
  write_file(vek, f.bytes());
  const std::string out = dir.path("out");
  ASSERT_EQ(vek_run({"export", vek, out, "--format", "raw", "--entries", "0-2"}).status, 0);
  write_file(out + "/00000.raw", sparse_picture(2));
  const RunResult imported = vek_run({"import", out, vek});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ASSERT_EQ(undos().size(), 1u);
  EXPECT_EQ(vek_run({"undo", vek}).status, 0);
  EXPECT_EQ(read_file(vek), f.bytes());
}

TEST_F(Undo, ListsNothingAndSaysSoForAFileWithNone) {
  const RunResult r = vek_run({"undo", vek, "--list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vek: " + vek + ": has no undo in " + folder + "\n");
}

TEST_F(Undo, OfAnImportOfTheMostEntriesTakesNoMoreMemoryThanTheImport) {
  // The sanitizers and valgrind reserve far more address space for themselves.
  if (SANITIZED || !starting_wrapper().empty()) GTEST_SKIP() << "under a sanitizer or wrapper";
  // 65535 entries of 8 x 8, every one changed (the folder another file's, so --force),
  // imported on one thread (so that no thread's
  // stack or heap counts) under an address-space limit: the import takes about 20 MiB of it
  // with its undo or without, where an undo held whole until written took 32.
  constexpr unsigned W = 8, H = 8, COUNT = 65535;
  constexpr unsigned long LIMIT = 24ul << 20;
  const VekFile before = canonical_file(W, H, sample_images(W, H, COUNT, 1));
  const VekFile after = canonical_file(W, H, sample_images(W, H, COUNT, 7));
  const std::string modded = dir.path("modded.vek"), out = dir.path("out");
  write_file(modded, after.bytes());
  write_file(vek, before.bytes());
  ASSERT_EQ(vek_run({"export", modded, out}).status, 0);
  RunOptions limited;
  limited.address_space_limit = LIMIT;
  restore_wrapper();
  const RunResult imported =
      run_vek({}, {"import", out, vek, "--grow", "--force", "--jobs", "1", "--verbose"}, limited);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.err.starts_with("undo: 65")) << imported.err;
  ASSERT_EQ(undos().size(), 1u);
  EXPECT_EQ(vek_run({"diff", modded, vek}).out, "0 entries changed, 65535 unchanged\n");
  // And it gives every old picture back.
  const RunResult undone = vek_run({"undo", vek});
  EXPECT_EQ(undone.status, 0) << undone.err;
  const std::string original = dir.path("original.vek");
  write_file(original, before.bytes());
  EXPECT_EQ(vek_run({"diff", original, vek}).out, "0 entries changed, 65535 unchanged\n");
}

}  // namespace
}  // namespace vek::test
