// vek-serve: the server of `vek serve`, which the vek program starts in its place with the
// options it has read. Its command line is that of `vek serve`.
#include <CLI/CLI.hpp>
#include <new>

#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"

int main(int argc, char** argv) {
  CLI::App vek("The server of vek serve, started by the vek program", "vek");
  vek.require_subcommand(1);
  const vek_cli::Command serve = vek_cli::add_serve(vek);
  try {
    vek.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return vek.exit(error) == 0 ? vek_cli::EXIT_DONE : vek_cli::EXIT_USAGE;
  }
  try {
    return serve.run();
  } catch (const std::bad_alloc&) {
    return vek_cli::fail("vek", "out of memory");
  }
}
