// What vek export, sheet and pack leave in the directories they write to: files put in place
// whole, never written through a link someone placed there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek_cli/common/progress.h"

namespace vek::test {
namespace {

constexpr unsigned W = 16, H = 8;

class OutputFiles : public testing::Test {
 protected:
  OutputFiles() { write_file(vek, canonical_file(W, H, sample_images(W, H, 3, 0)).bytes()); }

  RunResult vek_run(std::vector<std::string> args) {
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // Replaces the file by one large enough that each run lasts a while (300 entries of
  // 320 x 200 random pixels) and exports it as `format` files; gives that folder.
  std::string write_large_file(const std::string& format = "raw") {
    write_file(vek, canonical_file(320, 200, sample_images(320, 200, 300, 0)).bytes());
    const std::string exported = dir.path("exported");
    EXPECT_EQ(vek_run({"export", vek, exported, "--format", format}).status, 0);
    return exported;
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
      {{"sheet", vek, sheet, "--force"}, {sheet}, {}},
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

// A run of the vek program in the background, its output thrown away, or standard error sent
// to `error` when given; `settings` change its environment (as RunOptions::environment).
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::vector<std::string>& args, int error = -1,
                         const std::vector<std::string>& settings = {}) {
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
      if (error >= 0) ::dup2(error, STDERR_FILENO);
      change_environment(settings);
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

  /// Stops the run at a moment a temporary file of it is in `dir`, and `also` holds of `dir`;
  /// false when it ended first.
  bool stop_with_temporary_in(const std::string& dir,
                              const std::function<bool(const std::string&)>& also = nullptr) {
    return stop_when([&](pid_t) { return !temporaries_in(dir).empty() && (!also || also(dir)); });
  }

  /// Stops the run at a moment `ready` holds of its process; false when it ended first.
  bool stop_when(const std::function<bool(pid_t)>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (!ready(pid_)) continue;
      ::kill(pid_, SIGSTOP);
      ::waitpid(pid_, &status, WUNTRACED);
      if (ready(pid_)) return true;  // still so once it stands still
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
  /// Waits for the run to end and gives how it ended.
  int finish() { return wait(); }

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

TEST_F(OutputFiles, ASignalDuringARunRemovesItsTemporaryFilesAndEndsItByThatSignal) {
  const std::string exported = write_large_file();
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

// Everything that can be read from `fd`, up to its end: every writer gone (a terminal's reader
// is then refused, a pipe's sees the end). A minute without a byte is taken as a hung run.
std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) <= 0) break;
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// A pseudo-terminal that passes bytes as they are: [0] the end the test reads, [1] the run's.
std::array<int, 2> open_terminal() {
  const int reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reader < 0 || ::grantpt(reader) != 0 || ::unlockpt(reader) != 0) return {-1, -1};
  const int run_end = ::open(::ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  ::tcgetattr(run_end, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(run_end, TCSANOW, &mode);
  return {reader, run_end};
}

// Runs show their progress on a terminal, and only there. A run of this test is too short for
// its line to be worth drawing, so each is told to draw it the moment its first entry is done.
TEST_F(OutputFiles, ALongRunShowsItsProgressOnATerminalOnly) {
  const std::string exported = write_large_file("png");
  enum Where { terminal, quiet_terminal, pipe };
  struct Case {
    std::string command;
    std::vector<std::string> options;
    Where where;
  };
  const Case cases[] = {
      {"export", {"--jobs", "1"}, terminal},
      {"sheet", {}, terminal},
      {"pack", {}, terminal},
      {"import", {"--jobs", "1"}, terminal},
      {"export", {"--jobs", "1", "--quiet"}, quiet_terminal},
      {"pack", {"-q"}, quiet_terminal},
      {"import", {"--jobs", "1", "--quiet"}, quiet_terminal},
      {"export", {"--jobs", "1"}, pipe},
      {"import", {"--jobs", "1"}, pipe},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + c.command);
    const std::string where = dir.path("run" + std::to_string(i));
    std::filesystem::create_directories(where);
    std::vector<std::string> args{c.command, c.command == "pack" ? exported : vek,
                                  where + (c.command == "sheet" ? "/sheet.png" : "/made")};
    if (c.command == "export") args.back() = where;
    if (c.command == "import") {
      // Each into a file of its own; the folder is the file's, unchanged, so that nothing is
      // written.
      args = {c.command, exported, where + "/pics.vek"};
      write_file(args.back(), read_file(vek));
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::array<int, 2> ends{-1, -1};
    if (c.where == pipe) {
      ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    } else {
      ends = open_terminal();
      ASSERT_GE(ends[1], 0);
    }
    BackgroundRun run(args, ends[1], {std::string(vek_cli::PROGRESS_AT_ONCE_VARIABLE) + "=1"});
    ::close(ends[1]);
    const std::string err = drain(ends[0]);
    ::close(ends[0]);
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    if (c.where != terminal) {
      EXPECT_EQ(err, "");
      continue;
    }
    // Lines such as "vek export: 120/300 entries  40%  210/s  0:01 left", each drawn over
    // the one before, and the last taken off again before the run's last words (sheet's
    // layout), which start at the left.
    const std::size_t last_clear = err.rfind("\r\033[K");
    ASSERT_NE(last_clear, std::string::npos) << err;
    const std::string lines = err.substr(0, last_clear), after = err.substr(last_clear + 4);
    EXPECT_TRUE(lines.starts_with("\r\033[Kvek " + c.command + ": ")) << err;
    EXPECT_NE(lines.find("/300 entries  "), std::string::npos) << err;
    EXPECT_NE(lines.find("/s  "), std::string::npos) << err;
    EXPECT_NE(lines.find(" left"), std::string::npos) << err;
    EXPECT_EQ(lines.find('\n'), std::string::npos) << err;
    EXPECT_TRUE(after.empty() || after.starts_with("vek: ")) << err;
  }
}

// One call of the run, as strace -y shows it: the name and its first argument, a descriptor
// shown as the path it names.
struct Call {
  std::string name;
  std::string first;   // the path, for descriptors and names alike
  std::string second;  // the new name, for a rename
};

// The flushes and renames of a run, traced.
std::vector<Call> flushes_and_renames(const std::vector<std::string>& args,
                                      const std::string& log) {
  std::vector<std::string> traced{"/usr/bin/strace",
                                  "-f",
                                  "-y",
                                  "-qq",
                                  "-o",
                                  log,
                                  "-E",
                                  "ASAN_OPTIONS=detect_leaks=0",
                                  "-e",
                                  "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2",
                                  vek_path()};
  traced.insert(traced.end(), args.begin(), args.end());
  const RunResult r = run(traced);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Call> calls;
  const Bytes text = read_file(log);
  std::istringstream lines(std::string(text.begin(), text.end()));
  for (std::string line; std::getline(lines, line);) {
    // 123  fsync(4</dir/.name.tmp>) = 0   or   123  rename("/dir/.a.tmp", "/dir/a") = 0
    const std::size_t open = line.find('('), space = line.find(' ');
    if (open == std::string::npos || space == std::string::npos) continue;
    Call call;
    const std::size_t name = line.find_first_not_of(' ', space);
    call.name = line.substr(name, open - name);
    std::vector<std::string> quoted;
    for (std::size_t at = open; (at = line.find_first_of("<\"", at)) != std::string::npos;) {
      const char close = line[at] == '<' ? '>' : '"';
      const std::size_t end = line.find(close, at + 1);
      quoted.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    if (quoted.empty()) continue;
    call.first = quoted[0];
    if (quoted.size() > 1) call.second = quoted[1];
    calls.push_back(call);
  }
  return calls;
}

TEST_F(OutputFiles, EveryFileIsFlushedBeforeItIsRenamedAndItsDirectoryAfter) {
  if (std::getenv("VEK_TEST_WRAPPER") != nullptr) GTEST_SKIP() << "strace cannot trace the wrapper";
  std::filesystem::create_directories(out);
  const std::string root = std::filesystem::canonical(dir.path("")).string();
  const std::string folder = root + "/out", sheet = root + "/sheet.png";
  ASSERT_EQ(vek_run({"export", vek, dir.path("exported")}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> renamed;  // every name put in place
  };
  const Case cases[] = {
      {{"export", vek, folder},
       {folder + "/00000.png", folder + "/00001.png", folder + "/00002.png", folder + "/vek.json"}},
      {{"export", vek, folder, "--format", "pgm", "--entries", "2", "--jobs", "1"},
       {folder + "/00002.pgm", folder + "/vek.json"}},
      {{"sheet", vek, sheet}, {sheet}},
      {{"pack", dir.path("exported"), root + "/packed.vek"}, {root + "/packed.vek"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const std::vector<Call> calls = flushes_and_renames(c.args, dir.path("trace.log"));
    std::vector<std::string> renamed;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!calls[i].name.starts_with("rename")) continue;
      const std::string& from = calls[i].first;
      const std::string& to = calls[i].second;
      const std::string directory = to.substr(0, to.rfind('/'));
      renamed.push_back(to);
      bool flushed = false;  // the file itself, or the whole file system, before
      for (std::size_t j = 0; j < i; ++j) {
        flushed = flushed || (calls[j].name == "fsync" && calls[j].first == from) ||
                  (calls[j].name == "fdatasync" && calls[j].first == from) ||
                  (calls[j].name == "syncfs" && calls[j].first == directory);
      }
      EXPECT_TRUE(flushed) << from << " renamed unflushed";
      bool directory_flushed = false;
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        directory_flushed =
            directory_flushed || (calls[j].name == "fsync" && calls[j].first == directory);
      }
      EXPECT_TRUE(directory_flushed) << to << ": its directory is not flushed after";
    }
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(renamed, c.renamed);
  }
}

}  // namespace
}  // namespace vek::test
