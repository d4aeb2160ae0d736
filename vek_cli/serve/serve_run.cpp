// The run of vek serve, in vek-serve: the file checked, the palettes loaded, a token drawn,
// and the server started.
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/listener.h"
#include "vek_cli/serve/palettes.h"
#include "vek_cli/serve/serve_options.h"
#include "vek_cli/serve/served_file.h"
#include "vek_cli/serve/token.h"

namespace vek_cli::serve {

namespace {

// The header as the file has it now, which no save changes; a refusal when the file is no VEK
// file, for a server on a broken one would refuse every request.
std::optional<Refusal> read_header(ServedFile& served) {
  // Closed at once, letting go of the lock: the server opens the file afresh for each request.
  const OpenedFile opened = open_served(served, vek::LockKind::shared);
  if (opened.refusal) return opened.refusal;
  served.header = opened.layout.header;
  return std::nullopt;
}

}  // namespace

int run_serve(const ServeOptions& options) {
  ServedFile served;
  served.name = options.file;
  served.read_only = options.read_only;
  // Every wait for the file's lock is bounded, the first one too: a server that has not
  // printed its line after a second tells why and ends rather than hang unseen.
  StopBell stop;
  served.stop = &stop;
  if (const std::optional<Refusal> refusal = read_header(served)) return fail(refusal->message);
  std::string error;
  std::optional<std::vector<OfferedPalette>> palettes =
      offered_palettes(options.file, options.palette, error);
  if (!palettes) return fail(error);
  served.palettes = std::move(*palettes);
  const std::optional<std::string> token = make_token();
  if (!token) {
    return fail("cannot draw a token from the system's random generator: " + system_error());
  }
  return listen_and_serve(served, *token, options.listen);
}

}  // namespace vek_cli::serve
