// The bash completion of vek, loaded into a real bash and asked what it offers after each of
// a table of command lines, the built vek first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// What the completion offers for `words`, the last one being completed, one a line.
RunResult complete_words(const std::string& words) {
  const std::string script = std::string(". '") + VEK_COMPLETION + "' || exit 9\n" +
                             "COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
                             "_vek; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  RunOptions options;
  const std::string bin = std::filesystem::path(vek_path()).parent_path();
  options.environment = {"PATH=" + bin + ":/usr/bin:/bin"};
  // Bash is not our program: the wrapper (valgrind) must not run it.
  const char* wrapper = std::getenv("VEK_TEST_WRAPPER");
  const std::string kept = wrapper != nullptr ? wrapper : "";
  ::unsetenv("VEK_TEST_WRAPPER");
  RunResult r = run({"/bin/bash", "--norc", "-c", script}, options);
  if (!kept.empty()) ::setenv("VEK_TEST_WRAPPER", kept.c_str(), 1);
  return r;
}

TEST(VekCompletion, LoadsInBashAndRegistersForVek) {
  const char* wrapper = std::getenv("VEK_TEST_WRAPPER");
  const std::string kept = wrapper != nullptr ? wrapper : "";
  ::unsetenv("VEK_TEST_WRAPPER");
  const RunResult r = run({"/bin/bash", "--norc", "-c",
                           std::string("source '") + VEK_COMPLETION + "'; complete -p vek"});
  if (!kept.empty()) ::setenv("VEK_TEST_WRAPPER", kept.c_str(), 1);
  EXPECT_EQ(r.out, "complete -o default -F _vek vek\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(VekCompletion, OffersCommandsOptionsAndTheFilesEntries) {
  TempDir dir;
  VekFile f;
  f.width = 2;
  f.height = 1;
  for (int i = 0; i < 12; ++i) f.add_entry(bytes({0xFF, 0xFF}));
  const std::string vek = dir.path("in.vek"), broken = dir.path("broken.vek");
  write_file(vek, f.bytes());
  write_file(broken, bytes({1, 2, 3}));
  const std::string undos = dir.path("undos");
  std::filesystem::create_directory(undos);
  write_file(dir.path("undo-notes.txt"), bytes({1}));
  const std::string entries = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
  const struct {
    std::string words;
    std::string offered;
  } cases[] = {
      {"vek s", "sheet\nshow\nserve\n"},
      {"vek un", "unsheet\nundo\n"},
      {"vek --v", "--version\n"},
      {"vek show --c", "--color\n"},
      {"vek sheet --l", "--labels\n"},
      {"vek check --", "--help\n"},
      {"vek show " + vek + " ''", entries},
      {"vek show " + vek + " 1", "1\n10\n11\n"},
      {"vek put --palette grey " + vek + " 1", "1\n10\n11\n"},  // an option's value skipped
      {"vek show --width=40 " + vek + " 1", "1\n10\n11\n"},
      {"vek export " + vek + " out --entries 1", "1\n10\n11\n"},
      {"vek show " + broken + " ''", "\n"},  // nothing to count: nothing offered
      {"vek show " + vek + " 0 ''", "\n"},   // files, by bash's default
      {"vek show --color ''", "always\nnever\nauto\n"},
      {"vek export --format p", "png\npgm\n"},
      {"vek sheet --columns ''", "\n"},
      {"vek put --undo-d", "--undo-dir\n"},
      {"vek import --undo-dir " + dir.path("undo"), undos + "\n"},  // folders alone
  };
  for (const auto& c : cases) {
    const RunResult r = complete_words(c.words);
    EXPECT_EQ(r.out, c.offered) << c.words << r.err;
    EXPECT_EQ(r.status, 0) << c.words << r.err;
  }
}

}  // namespace
}  // namespace vek::test
