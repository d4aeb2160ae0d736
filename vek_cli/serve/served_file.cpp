#include "vek_cli/serve/served_file.h"

#include "vek_cli/diagnostics.h"
#include "vek_cli/entry_list.h"

namespace vek_cli::serve {

const image::Palette* ServedFile::palette(const std::string& id) const {
  for (const OfferedPalette& offered : palettes) {
    if (offered.id == id) return &offered.palette;
  }
  return nullptr;
}

OpenedFile open_served(const ServedFile& served, vek::LockKind kind) {
  OpenedFile opened;
  vek::LockedFile locked = vek::open_locked(served.name.c_str(), kind);
  if (!locked.file.is_open()) {
    opened.refusal =
        refuse(500, served.name, (locked.lock_refused ? "cannot lock: " : "") + system_error());
    return opened;
  }
  opened.file = std::move(locked.file);
  vek::LayoutRead read = vek::read_layout(opened.file);
  switch (read.status) {
    case vek::LayoutStatus::ok:
      opened.layout = std::move(read.layout);
      return opened;
    case vek::LayoutStatus::read_failed:
      opened.refusal = refuse(500, served.name, "cannot read: " + system_error());
      return opened;
    case vek::LayoutStatus::broken:
      break;
  }
  opened.refusal = refuse(422, served.name, read.problem);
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
