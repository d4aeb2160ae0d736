// vek serve FILE [--palette PAL] [--port N] [--host ADDR] [--read-only] [--open] [--no-undo]
// [--undo-dir DIR]: the file in
// a web page served on this machine, to look at every entry and change them.
#include <memory>

#include "vek_cli/command.h"
#include "vek_cli/serve/serve_options.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli {

// The parser writes into the options through references after this function has returned, and the
// run reads them later still. The shared pointer captured by the run keeps them alive until then.
Command add_serve(CLI::App& vek) {
  auto options = std::make_shared<serve::ServeOptions>();
  CLI::App* serve = vek.add_subcommand(
      "serve", "Show the file in a web page on this machine, to look at and change its entries");
  serve->add_option("FILE", options->file, "The VEK file")->required();
  serve->add_option("--palette", options->palette,
                    "The colours the page starts with: a JASC-PAL, GIMP .gpl, raw 768-byte RGB or "
                    "indexed PNG file (default: the palette in vek.json beside FILE, else "
                    "FILE's name with .pal, .gpl or .png beside it, game.pal for game.vek, else "
                    "grey)");
  serve->add_option("--port", options->listen.port, "The port (default: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--host", options->listen.address,
                    "The address to listen on (default 127.0.0.1); any other than a loopback "
                    "address lets anyone with the URL change the file");
  serve->add_flag("--read-only", options->read_only, "Refuse every change");
  serve->add_flag("--open", options->listen.open_browser, "Open the page in the desktop's browser");
  add_undo_options(*serve, options->undo, false);
  return {serve, [options] { return serve::run_serve(*options); }};
}

namespace serve {

std::vector<std::string> serve_arguments(const ServeOptions& options) {
  std::vector<std::string> args = {"serve"};
  // An empty palette means none was given; passing it on would turn that into an explicit choice
  // of an empty path.
  if (!options.palette.empty()) args.insert(args.end(), {"--palette", options.palette});
  args.insert(args.end(),
              {"--port", std::to_string(options.listen.port), "--host", options.listen.address});
  if (options.read_only) args.push_back("--read-only");
  if (options.undo.off) args.push_back("--no-undo");
  if (!options.undo.dir.empty()) args.insert(args.end(), {"--undo-dir", options.undo.dir});
  if (options.listen.open_browser) args.push_back("--open");
  // The -- ends the options, so a file named -x.vek is still taken as FILE.
  args.insert(args.end(), {"--", options.file});
  return args;
}

}  // namespace serve

}  // namespace vek_cli
