/*
 * Lets a fuzz target run a whole tool inside its own process: input goes to a file in a directory
 * made on first use, the tool's main procedure is called directly, and its output is read back.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vek::fuzz {

namespace {

std::string made_dir;

void remove_scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(made_dir, ignored);
}

}  // namespace

const std::string& scratch_dir() {
  static const std::string dir = [] {
    // In memory where the system offers it: images of hundreds of megabytes come and go.
    std::string pattern =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/vek-fuzz-XXXXXX" : "/tmp/vek-fuzz-XXXXXX";
    // mkdtemp writes the real name over the X's in place.
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    check(std::freopen("/dev/null", "w", stdout) != nullptr, "silence standard output");
    // The exit handler cannot use `dir`, whose destructor is registered after this lambda returns
    // and so runs before the handler; `made_dir` outlives both.
    made_dir = pattern;
    std::atexit(remove_scratch_dir);
    return pattern;
  }();
  return dir;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  check(static_cast<bool>(out), "write a scratch file");
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_main(int (*procedure)(int, char**), const std::vector<std::string>& args) {
  // argv takes writable strings, so it points into copies, which must not be resized during the
  // call.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = procedure(static_cast<int>(copies.size()), argv.data());
  std::fflush(stdout);
  return status;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  // abort skips atexit handlers, so the scratch directory stays.
  std::abort();
}

}  // namespace vek::fuzz
