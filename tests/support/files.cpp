/*
 * Gives the tests scratch directories, whole-file reads and writes, in-memory files, and runs of
 * programs whose output is collected. The largest part is run(), which builds the argument list,
 * opens a pipe or pseudo-terminal for each output, forks, and serves the streams from one poll
 * loop until both outputs end, then reaps the child. Steps of the set-up that fail throw
 * std::runtime_error in the test. VEK_TEST_WRAPPER ties the calls together: run() reads it afresh
 * each time, while restore_wrapper() puts back the value captured before main.
 */
#include "support/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vek::test {

namespace {

// A file that cannot be opened gives an empty string, because the iterator of a failed stream
// equals the end at once.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset. mkdtemp fills in the six X's in place, so
  // root_ is taken from the string only after the call.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission from the directory; without it the entries could not be
  // removed. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
  const std::string text = slurp(path);
  return Bytes(text.begin(), text.end());
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

File memory_file(const Bytes& data) {
  const int fd = ::memfd_create("vek-test", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  File file = File::adopt(fd);
  if (!file.write(data.data(), data.size()) || !file.seek(0)) {
    throw std::runtime_error("cannot fill memory file");
  }
  return file;
}

Bytes contents(const File& file) {
  Bytes out;
  std::uint8_t chunk[65536];
  for (off_t at = 0;;) {
    // pread takes its own offset, so the file's position stays where the test left it. A read
    // error ends the loop as the end of the file does.
    const ssize_t got = ::pread(file.descriptor(), chunk, sizeof chunk, at);
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
    at += got;
  }
  return out;
}

Bytes first_bytes(const File& file, std::size_t count) {
  Bytes out(count);
  // A failed read gives no bytes; a short one cuts the buffer to what was read.
  out.resize(file.read_at(out.data(), count, 0).value_or(0));
  return out;
}

namespace {

// A pipe, or a pseudo-terminal of `size` that passes bytes untouched: [0] the end the test
// reads, [1] the program's.
void open_output(const std::optional<TerminalSize>& size, int ends[2]) {
  if (!size) {
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return;
  }
  ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  ends[1] = ::open(::ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[1] < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  // Raw mode turns off output processing, which would otherwise send each newline as \r\n.
  termios mode{};
  ::tcgetattr(ends[1], &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(ends[1], TCSANOW, &mode);
  const winsize window{size->rows, size->columns, 0, 0};
  ::ioctl(ends[0], TIOCSWINSZ, &window);
}

}  // namespace

void change_environment(const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    // The first '=' splits, so a value may hold more of them; `NAME=` sets an empty value rather
    // than removing the name.
    const std::size_t equals = change.find('=');
    if (equals == std::string::npos) {
      ::unsetenv(change.c_str());
    } else {
      ::setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
  }
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  // VEK_TEST_WRAPPER runs each program under another, such as valgrind: words split at blanks.
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("VEK_TEST_WRAPPER")) {
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // These pointers lead into the strings of `words`, which must not change from here until the
  // exec.
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  // Pipes, not files, carry the output: a file size limit on the run must not cut it.
  int in[2] = {-1, -1}, out[2], err[2];
  open_output(options.stdout_terminal, out);
  open_output(options.stderr_terminal, err);
  if (options.stdin_pipe) {
    // Ignored, the signal turns a write to a closed pipe into an error that the loop below
    // handles, instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Close-on-exec drops the child's spare copies of the pipe ends, among them the writing end of
    // its own input, which would keep it from ever seeing the end. The dup2 copies stay open.
    const int input = options.stdin_pipe ? in[0] : ::open(options.stdin_path.c_str(), O_RDONLY);
    if (input < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Limits are set after the fork, so they bind the program and not the tests.
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    change_environment(options.environment);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (options.stdin_pipe) ::close(in[0]);

  RunResult result;
  const Bytes& feed = options.stdin_pipe ? *options.stdin_pipe : Bytes{};
  std::size_t fed = 0;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  if (!options.stdin_pipe) fds[2].fd = -1;
  // With nothing to send, closing at once gives the program its end of input.
  if (options.stdin_pipe && feed.empty()) {
    ::close(in[1]);
    fds[2].fd = -1;
  }
  // Both outputs are read in one loop, so a program that fills one is not stuck while the test
  // waits for the other.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      // Zero is the end of a pipe; a pseudo-terminal whose other side has closed gives an error
      // instead, and both count as the end.
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(fds[2].fd, feed.data() + fed, feed.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // A program that stops reading early ends the feeding, not the run.
      if (put < 0 || fed == feed.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) ::close(fds[2].fd);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
  }
  // A run killed by signal 9 gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

namespace {

// Initialised before main, so before any image tool's run can have dropped the variable.
const std::string wrapper_at_start =
    std::getenv("VEK_TEST_WRAPPER") ? std::getenv("VEK_TEST_WRAPPER") : "";

}  // namespace

const std::string& starting_wrapper() {
  return wrapper_at_start;
}

void restore_wrapper() {
  if (!wrapper_at_start.empty()) ::setenv("VEK_TEST_WRAPPER", wrapper_at_start.c_str(), 1);
}

std::string grab_vek_path() {
  return GRAB_VEK_PATH;
}
std::string poke_vek_path() {
  return POKE_VEK_PATH;
}
#ifdef VEK_PATH
std::string vek_path() {
  return VEK_PATH;
}
#endif

}  // namespace vek::test
