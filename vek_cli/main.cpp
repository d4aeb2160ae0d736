// vek: see inside VEK image containers.
//
// Each subcommand lives in a file of its own (info.cpp, check.cpp, ...) and plugs in the same
// way: it defines `Command add_NAME(CLI::App& vek)`, declared in command.h, which adds the
// subcommand and its options to the command line, binds them to an options struct the run
// shares, and returns the subcommand with its run. A new command is that function, its line
// in command.h, its line in the list below, and its file in vek_cli/CMakeLists.txt. Runs
// report through diagnostics.h and give its exit statuses.
#include <CLI/CLI.hpp>
#include <new>
#include <vector>

#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"

namespace {

int run_guarded(const vek_cli::Run& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return vek_cli::fail("vek", "out of memory");
  }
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
      vek_cli::add_info(vek),  vek_cli::add_check(vek), vek_cli::add_export(vek),
      vek_cli::add_sheet(vek), vek_cli::add_show(vek),  vek_cli::add_put(vek),
      vek_cli::add_pack(vek),  vek_cli::add_serve(vek),
  };

  try {
    vek.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and the version are printed on standard output and end well; the rest are usage
    // errors, printed on standard error.
    return vek.exit(error) == 0 ? vek_cli::EXIT_DONE : vek_cli::EXIT_USAGE;
  }
  for (const vek_cli::Command& command : commands) {
    if (command.app->parsed()) return run_guarded(command.run);
  }
  return vek_cli::EXIT_USAGE;
}
