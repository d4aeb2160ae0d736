// The VEK file a server shows, opened afresh under the lock for each request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/palette.h"
#include "vek/io/file.h"
#include "vek/io/lock.h"
#include "vek/survey.h"
#include "vek_cli/serve/answer.h"
#include "vek_cli/serve/stop_bell.h"

namespace vek_cli::serve {

/// A palette the page may choose: `given` (--palette), `recorded` (beside the file), `grey`.
struct OfferedPalette {
  std::string id;
  image::Palette palette;
};

/// What the server was started on.
struct ServedFile {
  std::string name;  ///< as given on the command line
  bool read_only = false;
  std::vector<OfferedPalette> palettes;  ///< the file's own first
  vek::VekHeader header;                 ///< as found at the start
  /// Rung when the server stops; while there is none, a lock is waited for as long as another
  /// program holds it.
  StopBell* stop = nullptr;

  /// The palette of that id; null when there is none.
  const image::Palette* palette(const std::string& id) const;
  /// The palette pictures take when the request names none: the first offered.
  const image::Palette& default_palette() const { return palettes.front().palette; }
};

/// The file open and locked, with its header and table; the lock lasts as long as `file`.
struct OpenedFile {
  vek::File file;
  vek::Layout layout;
  /// Set when the file could not be opened, locked or read.
  std::optional<Refusal> refusal;
};

/// Opens the served file under the shared lock (to read) or the exclusive one (to save). With a
/// stop, the lock is waited for a second at most, and not at all once it rings: 503,
/// "FILE is in use by another program; try again", with a Retry-After.
OpenedFile open_served(const ServedFile& served, vek::LockKind kind);

/// Reads the entry number of a path against the file's entry count; a refusal in the command
/// line's words (`'x' is not an entry number`, `no entry 9 (the file has 3 entries)`) if bad.
std::optional<Refusal> read_entry_number(const ServedFile& served, const vek::Layout& layout,
                                         const std::string& text, std::uint16_t& index);

}  // namespace vek_cli::serve
