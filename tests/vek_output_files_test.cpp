// What vek export, sheet and pack leave in the directories they write to: files put in place
// whole, never written through a link someone placed there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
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
      // Without --force export refuses names already taken; with it, it replaces them.
      {{"export", vek, out, "--force"},
       {out + "/vek.json", out + "/00000.png", out + "/00002.png"},
       {out + "/vek.json.part"}},
      {{"export", vek, out, "--format", "raw", "--entries", "1", "--force"},
       {out + "/00001.raw"},
       {}},
      {{"sheet", vek, sheet}, {sheet}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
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

// The temporary files in `dir`: the hidden names that end in .tmp.
std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code gone;  // a file renamed while the directory is read
  for (const auto& item : std::filesystem::directory_iterator(dir, gone)) {
    const std::string name = item.path().filename();
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

// A run of the vek program in the background, its output thrown away.
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("VEK_TEST_WRAPPER")) {
      std::istringstream split(wrapper);
      for (std::string word; split >> word;) words.push_back(word);
    }
    words.push_back(vek_path());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  /// Stops the run at a moment a temporary file of it is in `dir`; false when it ended first.
  bool stop_with_temporary_in(const std::string& dir) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (temporaries_in(dir).empty()) continue;
      ::kill(pid_, SIGSTOP);
      ::waitpid(pid_, &status, WUNTRACED);
      if (!temporaries_in(dir).empty()) return true;  // still there once it stands still
      ::kill(pid_, SIGCONT);
    }
    return false;
  }

  /// Sends `signal` to the stopped run, lets it go on and gives how it ended.
  int end_by(int signal) {
    ::kill(pid_, signal);
    ::kill(pid_, SIGCONT);
    return wait();
  }

 private:
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
};

// Large enough that each run lasts a while: 300 entries of 320 x 200 random pixels.
TEST_F(OutputFiles, ASignalDuringARunRemovesItsTemporaryFilesAndEndsItByThatSignal) {
  VekFile f;
  f.width = 320;
  f.height = 200;
  for (unsigned i = 0; i < 300; ++i) {
    f.add_entry(reference_entry(sample_image(320, 200, i), 320, 200));
  }
  write_file(vek, f.bytes());
  const std::string exported = dir.path("exported");
  ASSERT_EQ(vek_run({"export", vek, exported, "--format", "raw"}).status, 0);
  const std::string made = dir.path("made");
  struct Case {
    std::vector<std::string> args;
    std::string watched;  // the directory its temporary files are made in
    int signal;
  };
  const Case cases[] = {
      {{"export", vek, out, "--jobs", "2"}, out, SIGINT},
      {{"export", vek, out}, out, SIGTERM},
      {{"sheet", vek, made + "/sheet.png"}, made, SIGHUP},
      {{"sheet", vek, made + "/sheet.png"}, made, SIGPIPE},
      {{"pack", exported, made + "/packed.vek"}, made, SIGINT},
      {{"pack", exported, made + "/packed.vek"}, made, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " ended by " + strsignal(c.signal));
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(made);
    std::filesystem::create_directories(c.watched);
    BackgroundRun run(c.args);
    ASSERT_TRUE(run.stop_with_temporary_in(c.watched)) << "the run ended before it was stopped";
    const int status = run.end_by(c.signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(temporaries_in(c.watched), std::vector<std::string>{});
    EXPECT_FALSE(exists(made + "/sheet.png"));
    EXPECT_FALSE(exists(made + "/packed.vek"));
  }
}

}  // namespace
}  // namespace vek::test
