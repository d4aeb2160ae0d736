// Failures of the system that no file can cause, made certain by strace's fault injection: the
// built programs run under `strace -e inject=...`, which makes one chosen system call fail.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Runs a program with its `nth` read(2) of the file `path` failing with EIO. Only the calls on
// that file count (strace -P), so that the dynamic loader's reads do not; LeakSanitizer cannot
// run under ptrace, so it is turned off in a sanitizer build.
RunResult with_failing_read(const std::string& path, int nth,
                            const std::vector<std::string>& argv) {
  std::vector<std::string> traced{"/usr/bin/strace",
                                  "-o",
                                  "/dev/null",
                                  "-E",
                                  "ASAN_OPTIONS=detect_leaks=0",
                                  "-P",
                                  path,
                                  "-e",
                                  "trace=read",
                                  "-e",
                                  "inject=read:error=EIO:when=" + std::to_string(nth)};
  traced.insert(traced.end(), argv.begin(), argv.end());
  return run(traced);
}

class InjectedFault : public testing::Test {
 protected:
  void SetUp() override {
    f = canonical_file(6, 2, {sample_image(6, 2, 1)});
    write_file(vek, f.bytes());
    write_file(raw, sample_image(6, 2, 2));
  }

  TempDir dir;
  VekFile f;
  const std::string vek = dir.path("pics.vek");
  const std::string raw = dir.path("pic.raw");
};

TEST_F(InjectedFault, AHeaderThatCannotBeReadIsAReadFailure) {
  // The header is the first read of the VEK file in either tool, the table the second.
  const std::string cant_read = "Couldn't read " + vek + "\n  Exiting!!!\n";
  for (int nth : {1, 2}) {
    const RunResult grab = with_failing_read(vek, nth, {grab_vek_path(), vek, "0", raw});
    EXPECT_EQ(grab.out, cant_read) << "grab_vek, read " << nth << "; " << grab.err;
    EXPECT_EQ(grab.status, 1);
    const RunResult poke = with_failing_read(vek, nth, {poke_vek_path(), vek, "0", raw, "6", "2"});
    EXPECT_EQ(poke.out, cant_read) << "poke_vek, read " << nth << "; " << poke.err;
    EXPECT_EQ(poke.status, 1);
    EXPECT_EQ(read_file(vek), f.bytes());
  }
}

}  // namespace
}  // namespace vek::test
