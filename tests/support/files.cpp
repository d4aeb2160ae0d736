#include "support/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vek::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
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
    const ssize_t got = ::pread(file.descriptor(), chunk, sizeof chunk, at);
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
    at += got;
  }
  return out;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir capture;
  const std::string out_path = capture.path("stdout");
  const std::string err_path = capture.path("stderr");
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (options.stdin_pipe) {
    std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading early
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = options.stdin_pipe ? pipe_ends[0] : ::open(options.stdin_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    if (options.stdin_pipe) ::close(pipe_ends[1]);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (options.stdin_pipe) {
    ::close(pipe_ends[0]);
    File writer = File::adopt(pipe_ends[1]);
    (void)writer.write(options.stdin_pipe->data(), options.stdin_pipe->size());
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
  }
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

std::string grab_vek_path() {
  return GRAB_VEK_PATH;
}
std::string poke_vek_path() {
  return POKE_VEK_PATH;
}

}  // namespace vek::test
