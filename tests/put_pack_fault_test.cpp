// vek put and vek pack when calls fail and runs are killed: libfiu failing each kind of call from
// its first use on, the test preload failing (or killing the run at) every single call of a run
// in turn, and file size limits. After each, the promises hold: a put leaves every entry with
// its old or its new image and changes nothing else, a pack leaves OUT old or whole new.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "put_pack_runs.h"

namespace vek::test {
namespace {

// The slot writes of a put: pwrites of 4 bytes inside the table.
std::size_t first_slot_write(const std::vector<Call>& calls, const Bytes& file) {
  const std::size_t table_end = 12 + 4 * std::size_t(file[8] | file[9] << 8);
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const Call& call = calls[n - 1];
    if (call.name == "pwrite" && call.size == 4 && call.offset < table_end) return n;
  }
  return calls.size() + 1;
}

std::vector<std::string> put_args(const PutCase& c, const std::string& file,
                                  const std::string& image) {
  std::vector<std::string> args = {"put", file, std::to_string(c.index), image, "--format", "raw"};
  if (c.grow) args.push_back("--grow");
  if (c.unshare) args.push_back("--unshare");
  return args;
}

class PutFaults : public testing::Test {
 protected:
  // Checks one run that was made to fail: exit 1 with a message naming the file and every
  // promise of a put that did not complete; or exit 0 and the complete put.
  void expect_kept_promise(const PutCase& c, const RunResult& r, const std::string& context) {
    const Bytes now = read_file(file);
    if (r.status == 0) {
      EXPECT_EQ(now, c.after) << context << ": a run that succeeds completes the put";
      return;
    }
    EXPECT_EQ(r.status, 1) << context << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("vek: " + file + ": ") || r.err.starts_with("vek: " + image))
        << context << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << context << ": " << r.err;
    if (r.err.find("the file is unchanged") != std::string::npos) {
      EXPECT_EQ(now, c.before) << context << ": " << r.err;
    }
    expect_whole_images(c, now, context + " (" + r.err + ")");
    // Where the message says the new image is, it is.
    if (const std::size_t at = r.err.find("at offset "); at != std::string::npos) {
      const unsigned long offset = std::stoul(r.err.substr(at + 10));
      ASSERT_LT(offset, now.size()) << context << ": " << r.err;
      const Bytes there = with_slot(now, c.index, static_cast<std::uint32_t>(offset));
      EXPECT_EQ(reference_extract(there, c.index).raw, c.image) << context << ": " << r.err;
    }
  }

  TempDir dir;
  const std::string file = dir.path("pics.vek");
  const std::string image = dir.path("new.raw");
  const std::string trace = dir.path("trace");
};

TEST_F(PutFaults, FailingEachCallOfARunInTurn) {
  for (const PutCase& c : put_cases(64, 40)) {
    write_file(file, c.before);
    write_file(image, c.image);
    const std::vector<Call> calls = traced_calls(put_args(c, file, image), trace);
    ASSERT_EQ(read_file(file), c.after) << c.what;
    const std::size_t slots_at = first_slot_write(calls, c.before);
    ASSERT_LE(slots_at, calls.size()) << c.what << ": the put points slots";
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      write_file(file, c.before);
      const RunResult r = run_vek(preloaded(n, false), put_args(c, file, image));
      const std::string context =
          c.what + ", call " + std::to_string(n) + " (" + calls[n - 1].name + ") failing";
      expect_kept_promise(c, r, context);
      if (n < slots_at && r.status != 0) {
        // Before any slot names the copy, what was written is cut back.
        EXPECT_EQ(read_file(file), c.before) << context << ": " << r.err;
      }
    }
  }
}

TEST_F(PutFaults, AFailedFlushNeverClaimsTheDiskUnchanged) {
  // The system may drop the pages whose write failed: after a failed fsync only what the file
  // reads as is known.
  const std::string unknown = "; a flush failed, so what the disk holds is not known\n";
  for (const PutCase& c : put_cases(64, 40)) {
    write_file(file, c.before);
    write_file(image, c.image);
    const std::vector<Call> calls = traced_calls(put_args(c, file, image), trace);
    bool first = true;
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      if (calls[n - 1].name != "fsync") continue;
      write_file(file, c.before);
      const RunResult r = run_vek(preloaded(n, false), put_args(c, file, image));
      const std::string context = c.what + ", fsync at call " + std::to_string(n) + " failing";
      expect_kept_promise(c, r, context);
      // The flush after the copy is cut off may fail: the put is complete all the same, and
      // bytes a crash could bring back past the end are named by no slot.
      if (r.status == 0) continue;
      EXPECT_EQ(r.err.find("unchanged"), std::string::npos) << context << ": " << r.err;
      if (first) {
        // The copy past the end was written, its flush failed, and it was cut off again.
        EXPECT_EQ(r.err, "vek: " + file +
                             ": cannot write: Input/output error; the file reads as it did "
                             "before the put" +
                             unknown)
            << context;
        EXPECT_EQ(read_file(file), c.before) << context;
      }
      first = false;
    }
    EXPECT_FALSE(first) << c.what << ": the put flushes";
  }
}

TEST_F(PutFaults, ADiskThatFillsUpAtEachWrite) {
  for (const PutCase& c : put_cases(64, 40)) {
    write_file(file, c.before);
    write_file(image, c.image);
    const std::vector<Call> calls = traced_calls(put_args(c, file, image), trace);
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      const std::string& name = calls[n - 1].name;
      if (name != "posix_fallocate" && name != "writev" && name != "pwrite") continue;
      write_file(file, c.before);
      const RunResult r = run_vek(preloaded(n, false, ENOSPC), put_args(c, file, image));
      const std::string context =
          c.what + ", no space at call " + std::to_string(n) + " (" + name + ")";
      expect_kept_promise(c, r, context);
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << context << r.err;
    }
  }
}

TEST_F(PutFaults, LibfiuFailingEachKindOfCallFromItsFirstUseOn) {
  const char* const points[] = {
      "posix/io/oc/open",      "posix/io/rw/read",    "posix/io/rw/write",
      "posix/io/rw/pwrite",    "posix/io/rw/writev",  "posix/io/sync/fsync",
      "posix/io/rw/ftruncate", "posix/io/dir/rename", "posix/mm/mmap"};
  for (const PutCase& c : put_cases(64, 40)) {
    for (const char* point : points) {
      write_file(file, c.before);
      write_file(image, c.image);
      const RunResult r = run_vek(under_fiu(point, dir), put_args(c, file, image));
      expect_kept_promise(c, r, c.what + ", " + point + " failing");
    }
  }
}

TEST_F(PutFaults, CrashAtEachCallOfALargeRun) {
  // 1024 x 3000: the image and its encodings span several windows of the file.
  for (const PutCase& c : put_cases(1024, 3000)) {
    write_file(file, c.before);
    write_file(image, c.image);
    const std::vector<Call> calls = traced_calls(put_args(c, file, image), trace);
    ASSERT_EQ(read_file(file), c.after) << c.what;
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      write_file(file, c.before);
      const RunResult r = run_vek(preloaded(n, true), put_args(c, file, image));
      const std::string context =
          c.what + ", killed at call " + std::to_string(n) + " (" + calls[n - 1].name + ")";
      EXPECT_EQ(r.status, 128 + SIGKILL) << context;
      expect_whole_images(c, read_file(file), context);
    }
  }
}

class FullDiskPut : public PutFaults {};

TEST_F(FullDiskPut, AFileSizeLimitStopsThePutBeforeItsFirstByte) {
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

class PackFaults : public testing::Test {
 protected:
  std::vector<std::string> args() const { return {"pack", c.dir, c.out}; }

  // OUT is the old file or the whole new one, and nothing is left beside it.
  void expect_kept_promise(const RunResult& r, const std::string& failed_call,
                           const std::string& context) {
    const Bytes now = read_file(c.out);
    EXPECT_TRUE(now == c.old_out || now == c.made) << context << ": " << r.err;
    if (r.status == 0) {
      EXPECT_EQ(now, c.made) << context;
    } else {
      EXPECT_EQ(r.status, 1) << context;
      EXPECT_TRUE(r.err.starts_with("vek: " + c.out + ": ") ||
                  r.err.starts_with("vek: " + c.dir + "/"))
          << context << ": " << r.err;
      if (r.err.find("the file is unchanged") != std::string::npos) {
        EXPECT_EQ(now, c.old_out) << context;
      }
    }
    if (failed_call != "unlink") {
      EXPECT_EQ(names_besides(dir.path("out"), "new.vek"), std::vector<std::string>{})
          << context << ": " << r.err;
    }
  }

  TempDir dir;
  PackCase c = pack_case(dir, 48, 30);
  const std::string trace = dir.path("trace");
};

TEST_F(PackFaults, FailingEachCallOfARunInTurn) {
  const std::vector<Call> calls = traced_calls(args(), trace);
  ASSERT_EQ(read_file(c.out), c.made);
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    write_file(c.out, c.old_out);
    const RunResult r = run_vek(preloaded(n, false), args());
    expect_kept_promise(r, calls[n - 1].name,
                        "call " + std::to_string(n) + " (" + calls[n - 1].name + ") failing");
  }
}

TEST_F(PackFaults, ADiskThatFillsUpAtEachWrite) {
  const std::vector<Call> calls = traced_calls(args(), trace);
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const std::string& name = calls[n - 1].name;
    if (name != "write" && name != "writev" && name != "pwrite") continue;
    write_file(c.out, c.old_out);
    const RunResult r = run_vek(preloaded(n, false, ENOSPC), args());
    const std::string context = "no space at call " + std::to_string(n) + " (" + name + ")";
    expect_kept_promise(r, name, context);
    EXPECT_EQ(r.status, 1) << context;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << context << r.err;
  }
}

TEST_F(PackFaults, LibfiuFailingEachKindOfCallFromItsFirstUseOn) {
  const char* const points[] = {
      "posix/io/oc/open",   "posix/io/rw/read",    "posix/io/rw/write",     "posix/io/rw/pwrite",
      "posix/io/rw/writev", "posix/io/sync/fsync", "posix/io/rw/ftruncate", "posix/io/dir/rename",
      "posix/mm/mmap",      "posix/io/dir/unlink"};
  for (const char* point : points) {
    write_file(c.out, c.old_out);
    const RunResult r = run_vek(under_fiu(point, dir), args());
    expect_kept_promise(r, point == std::string("posix/io/dir/unlink") ? "unlink" : "",
                        std::string(point) + " failing");
  }
}

TEST_F(PackFaults, CrashAtEachCallOfALargeRun) {
  TempDir big_dir;
  const PackCase big = pack_case(big_dir, 1024, 3000);
  const std::vector<std::string> big_args = {"pack", big.dir, big.out};
  const std::vector<Call> calls = traced_calls(big_args, trace);
  ASSERT_EQ(read_file(big.out), big.made);
  for (const bool old_file : {true, false}) {
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      if (old_file) {
        write_file(big.out, big.old_out);
      } else {
        std::filesystem::remove(big.out);
      }
      const RunResult r = run_vek(preloaded(n, true), big_args);
      const std::string context = std::string(old_file ? "over an old file" : "a new file") +
                                  ", killed at call " + std::to_string(n) + " (" +
                                  calls[n - 1].name + ")";
      EXPECT_EQ(r.status, 128 + SIGKILL) << context;
      if (!old_file && !exists(big.out)) continue;
      const Bytes now = read_file(big.out);
      EXPECT_TRUE(now == big.made || (old_file && now == big.old_out)) << context;
    }
  }
}

class FullDiskPack : public PackFaults {};

TEST_F(FullDiskPack, AFileSizeLimitLeavesOutAsItWas) {
  // Limits that let the images through their scratch files (48 x 30 bytes) but not OUT.
  for (const std::size_t limit : {std::size_t{48 * 30}, c.made.size() - 1}) {
    RunOptions options;
    options.file_size_limit = limit;
    const RunResult r = run_vek({}, args(), options);
    const std::string context = "limit " + std::to_string(limit);
    EXPECT_EQ(r.status, 1) << context;
    EXPECT_EQ(r.err, "vek: " + c.out + ": cannot write: File too large; the file is unchanged\n")
        << context;
    EXPECT_EQ(read_file(c.out), c.old_out) << context;
    EXPECT_EQ(names_besides(dir.path("out"), "new.vek"), std::vector<std::string>{}) << context;
  }
  RunOptions enough;
  enough.file_size_limit = c.made.size();
  EXPECT_EQ(run_vek({}, args(), enough).status, 0);
  EXPECT_EQ(read_file(c.out), c.made);
}

}  // namespace
}  // namespace vek::test
