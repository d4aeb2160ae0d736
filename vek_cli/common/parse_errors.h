// The command line's mistakes in words a user can act on: the command that was meant, the
// usage line of the command that was misused, and where the help is.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vek_cli {

/// The name in `names` a mistyped `word` most likely meant (one letter wrong, missing, extra
/// or two swapped for a short word, a few for a long one, or the start of just one name);
/// empty when none is close.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names);

/// What is wrong with the word after `vek` (none, an unknown command or option), as the
/// lines to print; empty when it names a command or is vek's own option.
std::string command_word_problem(const CLI::App& vek, int argc, const char* const* argv);

/// The first word of `words` (a command's arguments) that looks like an option `command` does
/// not have, up to a `--`; empty when there is none.
std::string unknown_option(const CLI::App& command, const std::vector<std::string>& words);

/// The message for an error CLI11 found while parsing `command`'s arguments, `words`: an
/// unknown option named, with the option most likely meant; else CLI11's words after
/// `vek COMMAND: `, with the usage line when an argument is missing; and the pointer to the
/// command's help.
std::string parse_error_message(const CLI::App& command, const CLI::ParseError& error,
                                const std::vector<std::string>& words);

}  // namespace vek_cli
