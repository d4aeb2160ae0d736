// vek serve in the vek program: the run is handed over to vek-serve, which replaces this
// process (the same process id, standard streams and signals), so that the HTTP layer's
// libraries are never loaded by the other commands.
#include <unistd.h>

#include <cstdio>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/serve_options.h"

namespace vek_cli::serve {

namespace {

// The directory of the running program.
std::string own_directory() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/'));
}

// vek-serve beside vek (a build directory), else where it is installed relative to vek.
std::string helper_path() {
  const std::string here = own_directory();
  const std::string beside = here + "/vek-serve";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return here + "/" VEK_SERVE_FROM_BINDIR "/vek-serve";
}

}  // namespace

int run_serve(const ServeOptions& options) {
  const std::string helper = helper_path();
  std::vector<std::string> args = serve_arguments(options);
  args.insert(args.begin(), helper);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  ::execv(helper.c_str(), argv.data());
  return fail(helper, "cannot start the server: " + system_error());
}

}  // namespace vek_cli::serve
