#include "vek_cli/serve/served_file.h"

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/vek_input.h"

namespace vek_cli::serve {

const image::Palette* ServedFile::palette(const std::string& id) const {
  for (const OfferedPalette& offered : palettes) {
    if (offered.id == id) return &offered.palette;
  }
  return nullptr;
}

OpenedFile open_served(const ServedFile& served, vek::LockKind kind) {
  // The server waits for a lock in silence: no one reads its standard error meanwhile.
  VekInput input = read_vek(served.name, kind, {});
  OpenedFile opened;
  if (!input.failure.empty()) {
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
  index = *number;
  return std::nullopt;
}

}  // namespace vek_cli::serve
