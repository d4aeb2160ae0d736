// Test helpers: scratch directories, whole files, in-memory files and runs of the programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/vek_bytes.h"
#include "vek/io/file.h"

namespace vek::test {

/// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The path of `name` inside the directory.
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

/// Writes a whole file, replacing what was there.
void write_file(const std::string& path, const Bytes& data);
/// The whole contents of a file; empty when it cannot be read.
Bytes read_file(const std::string& path);
/// True when something exists at the path.
bool exists(const std::string& path);

/// An unnamed in-memory file holding `data`, positioned at its start.
File memory_file(const Bytes& data = {});
/// All bytes of a file, whatever its position.
Bytes contents(const File& file);
/// The first `count` bytes of a file (fewer where it is shorter), whatever its position: the
/// part worth comparing of a file grown sparse to gigabytes.
Bytes first_bytes(const File& file, std::size_t count);

/// What one run of a program left behind.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  ///< the exit status, or 128 + the signal that ended the run
};

/// The size of a pseudo-terminal a run writes to.
struct TerminalSize {
  unsigned short columns = 80;
  unsigned short rows = 24;
};

/// How to run a program.
struct RunOptions {
  std::string stdin_path = "/dev/null";
  std::optional<Bytes> stdin_pipe;  ///< when set, standard input is a pipe carrying these bytes
  std::optional<unsigned long> file_size_limit;      ///< RLIMIT_FSIZE in bytes
  std::optional<unsigned long> address_space_limit;  ///< RLIMIT_AS in bytes
  /// When set, standard output (or error) is a pseudo-terminal of this size, passing bytes
  /// as they are written (no \r added), instead of a pipe.
  std::optional<TerminalSize> stdout_terminal, stderr_terminal;
  /// Changes to the environment: `NAME=VALUE` sets, a bare `NAME` removes.
  std::vector<std::string> environment;
};

/// Changes this process's environment: `NAME=VALUE` sets, a bare `NAME` removes. For a child
/// between fork and exec.
void change_environment(const std::vector<std::string>& changes);

/// Runs `argv` (argv[0] is the program's path) and waits for it.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

/// VEK_TEST_WRAPPER as the tests started with it (empty without one), read before any test
/// ran: the runs of the image tools drop it from the environment.
const std::string& starting_wrapper();
/// Sets VEK_TEST_WRAPPER again as the tests started with it, so that the next run of our own
/// programs, after an image tool's, runs under the wrapper too.
void restore_wrapper();

/// True in builds with AddressSanitizer, which reserves terabytes of address space for itself:
/// no run can keep to an address-space limit there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

/// Path of the built grab_vek and poke_vek.
std::string grab_vek_path();
std::string poke_vek_path();
/// Path of the built vek program (in builds that make it).
std::string vek_path();

}  // namespace vek::test
