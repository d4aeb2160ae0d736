/*
 * Runs the vek server as a child process for a test, with its standard output on a pipe and its
 * standard error in a file. The constructor waits for the first line of output and takes the port
 * and token from it, which the HTTP clients then need. Stopping drains the pipe, reaps the child
 * and gathers status and output; the destructor does the same by force if the test did not.
 */
#include "serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/waiting.h"

namespace vek::test {

namespace {

// Under valgrind a start takes seconds; the bound is there only so that a fault ends the test.
constexpr int START_MS = 60000;

// Reads byte by byte so that nothing after the newline is taken from the pipe; later calls find it
// there. At end of output or on timeout it returns what it has, possibly an empty string.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // The time left is tested first because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// The wait status of the process once it ended; killed when it has not ended within the bound,
// so that a server that does not stop fails its test instead of hanging it.
int wait_for_end(pid_t pid, int timeout_ms) {
  int wait_status = 0;
  if (eventually([&] { return ::waitpid(pid, &wait_status, WNOHANG) == pid; },
                 std::chrono::milliseconds(timeout_ms))) {
    return wait_status;
  }
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait ends; it is repeated only when a signal interrupts it.
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

std::unique_ptr<httplib::Client> client_on(int port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_connection_timeout(10, 0);
  client->set_read_timeout(30, 0);
  client->set_write_timeout(30, 0);
  return client;
}

}  // namespace

ServeProcess::ServeProcess(const std::vector<std::string>& args, const TempDir& dir,
                           const std::vector<std::string>& settings,
                           std::optional<unsigned long> address_space_limit)
    : err_path_(dir.path("serve.err")) {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("VEK_TEST_WRAPPER")) {
    std::istringstream split(wrapper);
    // Splits on whitespace with no regard for quotes, so "valgrind -q" becomes two words.
    for (std::string word; split >> word;) words.push_back(word);
  }
  words.push_back(vek_path());
  words.push_back("serve");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  // With close-on-exec the server keeps only the copy dup2 makes as descriptor 1, so the pipe
  // reports its end once that is closed.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    // Done after the fork, so the test's own environment stays as it is.
    change_environment(settings);
    if (address_space_limit) {
      const rlimit limit{*address_space_limit, *address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
  line_ = read_line(out_, START_MS);
  static const std::regex url(R"(at http://[^ ]*:([0-9]+)/#token=([0-9a-f]+)\n$)");
  std::smatch found;
  // The pattern needs the closing newline, so a line cut off by the timeout does not match.
  // Without a match port_ and token_ keep their initial values and nothing is thrown.
  if (std::regex_search(line_, found, url)) {
    port_ = std::stoi(found[1]);
    token_ = found[2];
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

std::unique_ptr<httplib::Client> ServeProcess::client() const {
  std::unique_ptr<httplib::Client> client = client_on(port_);
  client->set_bearer_token_auth(token_.c_str());
  return client;
}

// Sends no token, for requests the server should see as unauthenticated.
std::unique_ptr<httplib::Client> ServeProcess::stranger() const {
  return client_on(port_);
}

RunResult ServeProcess::stop(int signal) {
  RunResult result;
  if (pid_ <= 0) return result;
  ::kill(pid_, signal);
  // Drained before the wait, as a server blocked on a full pipe could not exit. The first line is
  // not included; the constructor took it.
  for (std::string more; !(more = read_line(out_, START_MS)).empty();) result.out += more;
  ::close(out_);
  const int wait_status = wait_for_end(pid_, START_MS);
  // The pid is reaped and may be reused, so a second stop or the destructor must not signal it.
  pid_ = -1;
  // An end by signal is told apart from an exit: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  const Bytes err = read_file(err_path_);
  result.err.assign(err.begin(), err.end());
  return result;
}

Bytes body_bytes(const std::string& body) {
  return Bytes(body.begin(), body.end());
}

std::string body_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace vek::test
