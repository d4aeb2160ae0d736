// vek: see inside VEK image containers.
//
// Each subcommand lives in a file of its own (info.cpp, check.cpp, ...) and plugs in the same
// way: it defines `Command add_NAME(CLI::App& vek)`, declared in command.h, which adds the
// subcommand and its options to the command line, binds them to an options struct the run
// shares, and returns the subcommand with its run. A new command is that function, its line
// in command.h, its line in the list below, and its file in vek_cli/CMakeLists.txt. Runs
// report through diagnostics.h and give its exit statuses.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/parse_errors.h"

namespace {

int run_guarded(const vek_cli::Command& command) {
  try {
    return command.run();
  } catch (const std::bad_alloc&) {
    if (command.file) return vek_cli::fail(command.file(), "out of memory");
    return vek_cli::fail(command.app->get_name(), "out of memory");
  }
}

// The command the word after `vek` names, or vek itself when it is one of vek's options.
const CLI::App& misused(const CLI::App& vek, int argc, char** argv) {
  for (const CLI::App* command : vek.get_subcommands({})) {
    if (argc > 1 && command->get_name() == argv[1]) return *command;
  }
  return vek;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App vek(
      "See inside VEK image containers and change them: list, check, export, show, put back and "
      "pack their entries.",
      "vek");
  vek.set_version_flag("--version", VEK_VERSION);
  vek.require_subcommand(1);
  const std::vector<vek_cli::Command> commands = {
      vek_cli::add_info(vek),  vek_cli::add_check(vek),   vek_cli::add_export(vek),
      vek_cli::add_sheet(vek), vek_cli::add_show(vek),    vek_cli::add_put(vek),
      vek_cli::add_pack(vek),  vek_cli::add_unsheet(vek), vek_cli::add_import(vek),
      vek_cli::add_diff(vek),  vek_cli::add_apply(vek),   vek_cli::add_undo(vek),
      vek_cli::add_serve(vek),
  };

  // CLI11 says "A subcommand is required" of a mistyped command: the word is judged first.
  const std::string word_problem = vek_cli::command_word_problem(vek, argc, argv);
  if (!word_problem.empty()) return vek_cli::usage_message(word_problem);
  try {
    vek.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and the version are printed on standard output and end well; the rest are usage
    // errors, printed on standard error.
    if (error.get_exit_code() == 0) return vek.exit(error);
    const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
    return vek_cli::usage_message(
        vek_cli::parse_error_message(misused(vek, argc, argv), error, words));
  }
  for (const vek_cli::Command& command : commands) {
    if (!command.app->parsed()) continue;
    vek_cli::name_command(command.app->get_name());
    return run_guarded(command);
  }
  return vek_cli::EXIT_USAGE;
}
