// vek serve FILE [--palette PAL] [--port N] [--host ADDR] [--read-only] [--open]: the file in
// a web page served on this machine, to look at every entry and change them.
#include <memory>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/serve/listener.h"
#include "vek_cli/serve/palettes.h"
#include "vek_cli/serve/served_file.h"
#include "vek_cli/serve/token.h"

namespace vek_cli {

namespace {

struct ServeOptions {
  std::string file;
  std::string palette;  // empty: none given
  bool read_only = false;
  serve::ListenOptions listen;
};

int run_serve(const ServeOptions& options) {
  serve::ServedFile served;
  served.name = options.file;
  served.read_only = options.read_only;
  // The file must be a VEK file now: a server on a broken one would refuse every request.
  {
    // Closed at once, letting go of the lock: the server opens it afresh for each request.
    const serve::OpenedFile opened = serve::open_served(served, vek::LockKind::shared);
    if (opened.refusal) return fail(opened.refusal->message);
    served.header = opened.layout.header;
  }
  std::string error;
  std::optional<std::vector<serve::OfferedPalette>> palettes =
      serve::offered_palettes(options.file, options.palette, error);
  if (!palettes) return fail(error);
  served.palettes = std::move(*palettes);
  const std::optional<std::string> token = serve::make_token();
  if (!token)
    return fail("cannot draw a token from the system's random generator: " + system_error());
  return serve::listen_and_serve(served, *token, options.listen);
}

}  // namespace

Command add_serve(CLI::App& vek) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* serve = vek.add_subcommand(
      "serve", "Show the file in a web page on this machine, to look at and change its entries");
  serve->add_option("FILE", options->file, "The VEK file")->required();
  serve->add_option("--palette", options->palette,
                    "The colours the page starts with: a JASC-PAL, GIMP .gpl, raw 768-byte RGB or "
                    "indexed PNG file");
  serve->add_option("--port", options->listen.port, "The port (default: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--host", options->listen.address,
                    "The address to listen on (default 127.0.0.1); any other than a loopback "
                    "address lets anyone with the URL change the file");
  serve->add_flag("--read-only", options->read_only, "Refuse every change");
  serve->add_flag("--open", options->listen.open_browser, "Open the page in the desktop's browser");
  return {serve, [options] { return run_serve(*options); }};
}

}  // namespace vek_cli
