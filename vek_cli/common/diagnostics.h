// How vek reports: `vek: FILE: what is wrong` on standard error, and three exit statuses.
#pragma once

#include <string>

namespace vek_cli {

/// The work was done.
inline constexpr int EXIT_DONE = 0;
/// The work failed: a broken file, an I/O error.
inline constexpr int EXIT_FAILED = 1;
/// The command line was wrong.
inline constexpr int EXIT_USAGE = 2;

/// Prints `vek: FILE: what` on standard error and gives EXIT_FAILED.
int fail(const std::string& file, const std::string& what);

/// Prints `vek: ` and a message that names its file already (the image layer's) on standard
/// error, and gives EXIT_FAILED.
int fail(const std::string& message);

/// Names the command being run, for the pointer to its help that ends a usage error.
void name_command(const std::string& command);

/// Prints `vek: FILE: what; see 'vek COMMAND --help'` on standard error and gives EXIT_USAGE.
int usage_error(const std::string& file, const std::string& what);

/// Prints a message about the command line that starts with `vek` already, and gives
/// EXIT_USAGE.
int usage_message(const std::string& message);

/// Gives `status`, or EXIT_FAILED with a diagnostic when standard output could not be
/// written (a full disk, a closed pipe).
int after_output(int status);

/// The system's words for the error of the last call that failed (errno).
std::string system_error();

}  // namespace vek_cli
