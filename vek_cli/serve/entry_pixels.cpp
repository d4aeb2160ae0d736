#include "vek_cli/serve/entry_pixels.h"

#include <algorithm>

#include "vek/row_cursor.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/version.h"

namespace vek_cli::serve {

std::optional<EntryPixels> read_entry_pixels(vek::File& file, const vek::Layout& layout,
                                             std::uint16_t index, const std::string& name,
                                             Refusal& refusal) {
  const vek::VekHeader& header = layout.header;
  const std::uint32_t offset = layout.offsets[index];
  EntryPixels out;
  out.pixels.assign(std::size_t{header.width} * header.height, '\0');
  out.problem = vek::offset_problem(layout, index);
  std::optional<std::uint64_t> stored;
  if (out.problem.empty()) {
    vek::RowCursor cursor(file, layout.file_size, header.width, offset);
    auto* row = reinterpret_cast<std::uint8_t*>(out.pixels.data());
    std::uint32_t y = 0;
    for (; y < header.height; ++y, row += header.width) {
      const vek::CursorStatus status = cursor.next_row(row);
      if (status == vek::CursorStatus::read_failed) {
        refusal = refuse(500, name, "cannot read: " + system_error());
        return std::nullopt;
      }
      if (status != vek::CursorStatus::row) {
        std::fill(row, row + header.width, 0);
        out.problem = cursor.problem();
        break;
      }
    }
    if (y == header.height) stored = cursor.bytes_read();
  }
  const std::optional<std::string> version = entry_version(file, layout, offset, stored);
  if (!version) {
    refusal = refuse(500, name, "cannot read: " + system_error());
    return std::nullopt;
  }
  out.version = *version;
  return out;
}

}  // namespace vek_cli::serve
