/*
 * Builds the one-line messages on standard error and gives back the exit status that goes with
 * each, so a caller can report and leave in one statement. The command's name is kept for the
 * whole process and must be set before a usage error for the help pointer to name that command;
 * until then it reads `vek --help`.
 */
#include "vek_cli/common/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vek_cli/common/progress.h"

namespace vek_cli {

namespace {

std::string command_name;  // the command being run, once the command line names it

void print(const std::string& message) {
  std::fflush(stdout);  // what was printed before the problem comes before it
  clear_progress_line();
  std::fprintf(stderr, "vek: %s\n", message.c_str());
}

void print(const std::string& file, const std::string& what) {
  print(file + ": " + what);
}

}  // namespace

int fail(const std::string& file, const std::string& what) {
  print(file, what);
  return EXIT_FAILED;
}

int fail(const std::string& message) {
  print(message);
  return EXIT_FAILED;
}

void name_command(const std::string& command) {
  command_name = command;
}

int usage_error(const std::string& file, const std::string& what) {
  const std::string help = command_name.empty() ? "vek --help" : "vek " + command_name + " --help";
  print(file, what + "; see '" + help + "'");
  return EXIT_USAGE;
}

int usage_message(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  return EXIT_USAGE;
}

int after_output(int status) {
  // Buffered output may fail only once it is flushed; ferror also catches a write that failed
  // earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail("standard output", system_error());
  }
  return status;
}

std::string system_error() {
  return std::strerror(errno);
}

}  // namespace vek_cli
