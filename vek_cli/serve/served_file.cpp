#include "vek_cli/serve/served_file.h"

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/vek_input.h"

namespace vek_cli::serve {

namespace {

// How long a request waits for another program's lock on the file before it is refused.
constexpr std::chrono::milliseconds LOCK_WAIT{1000};
// When the page may try again: the other program's run (an import, a grab) is mostly short.
constexpr int RETRY_AFTER_SECONDS = 1;

}  // namespace

const image::Palette* ServedFile::palette(const std::string& id) const {
  for (const OfferedPalette& offered : palettes) {
    // The pointer leads into `palettes` and holds only while that vector is left unchanged.
    if (offered.id == id) return &offered.palette;
  }
  return nullptr;
}

OpenedFile open_served(const ServedFile& served, vek::LockKind kind) {
  // The server waits for a lock in silence: no one reads its standard error meanwhile. A
  // wait without bound would hold a worker, and the stop, for as long as another program
  // (a suspended import) likes.
  vek::LockGiveUp give_up;
  if (served.stop != nullptr) give_up = [stop = served.stop] { return stop->rung(); };
  VekInput input = read_vek(served.name, kind, {}, LOCK_WAIT, give_up);
  OpenedFile opened;
  if (input.lock_given_up) {
    opened.refusal = {503, served.name + " is in use by another program; try again"};
    opened.refusal->retry_after = RETRY_AFTER_SECONDS;
  } else if (!input.failure.empty()) {
    opened.refusal = refuse(500, served.name, input.failure);
  } else if (!input.refusal.empty()) {
    opened.refusal = refuse(422, served.name, input.refusal);
  } else if (!input.broken.empty()) {
    opened.refusal = refuse(422, served.name, input.broken);
  }
  opened.file = std::move(input.file);
  opened.layout = std::move(input.layout);
  return opened;
}

std::optional<Refusal> read_entry_number(const ServedFile& served, const vek::Layout& layout,
                                         const std::string& text, std::uint16_t& index) {
  std::string error;
  const std::optional<std::uint16_t> number = parse_entry(text, layout.header.entry_count, error);
  if (!number) return refuse(404, served.name, error);
  // Written only on success; after a refusal the caller's `index` is as it was.
  index = *number;
  return std::nullopt;
}

}  // namespace vek_cli::serve
