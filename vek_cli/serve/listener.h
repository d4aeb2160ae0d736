// The HTTP server itself: bounded in threads, time and body size, stopped by SIGINT or
// SIGTERM once the request in progress is answered.
#pragma once

#include <string>

#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// Where to listen.
struct ListenOptions {
  std::string address = "127.0.0.1";
  int port = 0;  ///< 0: a free one
  bool open_browser = false;
};

/// Listens, prints `vek: serving FILE at URL` on standard output, and answers until SIGINT or
/// SIGTERM; gives the exit status, reporting on standard error a failure to listen.
int listen_and_serve(const ServedFile& served, const std::string& token,
                     const ListenOptions& options);

}  // namespace vek_cli::serve
