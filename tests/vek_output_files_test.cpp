// What vek export, sheet and pack leave in the directories they write to: files put in place
// whole, never written through a link someone placed there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

constexpr unsigned W = 16, H = 8;

class OutputFiles : public testing::Test {
 protected:
  OutputFiles() {
    VekFile f;
    f.width = W;
    f.height = H;
    for (unsigned i = 0; i < 3; ++i) f.add_entry(reference_entry(sample_image(W, H, i), W, H));
    write_file(vek, f.bytes());
  }

  RunResult vek_run(std::vector<std::string> args) {
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  TempDir dir;
  const std::string vek = dir.path("in.vek");
  const std::string out = dir.path("out");
};

// A private file someone wants written, and links to it at the names a run writes.
TEST_F(OutputFiles, ALinkPlacedAtAFixedNameIsReplacedNeverWrittenThrough) {
  const std::string victim = dir.path("victim");
  const Bytes kept = bytes({'k', 'e', 'e', 'p'});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> replaced;  // links the run replaces by files of its own
    std::vector<std::string> left;      // links at names the run does not use
  };
  const std::string sheet = dir.path("sheet.png");
  const Case cases[] = {
      {{"export", vek, out},
       {out + "/vek.json", out + "/00000.png", out + "/00002.png"},
       {out + "/vek.json.part"}},
      {{"export", vek, out, "--format", "raw", "--entries", "1"}, {out + "/00001.raw"}, {}},
      {{"sheet", vek, sheet}, {sheet}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    std::filesystem::remove(sheet);
    write_file(victim, kept);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    for (const auto* names : {&c.replaced, &c.left}) {
      for (const std::string& name : *names) std::filesystem::create_symlink(victim, name);
    }
    const RunResult r = vek_run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(victim), kept);
    for (const std::string& name : c.replaced) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) << name;
      EXPECT_FALSE(read_file(name).empty()) << name;
    }
    for (const std::string& name : c.left) EXPECT_TRUE(std::filesystem::is_symlink(name)) << name;
  }
}

}  // namespace
}  // namespace vek::test
