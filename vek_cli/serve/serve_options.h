// What `vek serve` is asked to do, and the run that does it. The vek program hands the run
// over to vek-serve, a program of its own, so that the HTTP layer and the TLS libraries it
// links are loaded only by the server, not by every other command.
#pragma once

#include <string>

#include "vek_cli/serve/listener.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli::serve {

/// The options of `vek serve`.
struct ServeOptions {
  std::string file;
  std::string palette;  ///< empty: none given
  bool read_only = false;
  UndoOptions undo;  ///< how each save keeps its undo
  ListenOptions listen;
};

/// Serves the file until SIGINT or SIGTERM; gives the exit status. In the vek program: starts
/// vek-serve in its place with the same options.
int run_serve(const ServeOptions& options);

/// The command line that gives vek-serve these options: `serve`, the options, `--` and FILE.
std::vector<std::string> serve_arguments(const ServeOptions& options);

}  // namespace vek_cli::serve
