/*
 * Walks one entry's records with a RowCursor, from the first row down, for two callers: one keeps
 * the rows, the other wants only the version and the problem. A damaged entry is still a result,
 * with its problem filled in and a version. No value comes back when reading a row or working out
 * the version fails, and the refusal is set by then.
 */
#include "vek_cli/serve/entry_pixels.h"

#include <algorithm>
#include <vector>

#include "vek/row_cursor.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/version.h"

namespace vek_cli::serve {

namespace {

// Walks entry `index`'s records, each row into `rows` (width × height bytes) when given, else
// into one row of scratch, a broken record's row and those after it left as zeros.
std::optional<EntryLook> walk_entry(vek::File& file, const vek::Layout& layout, std::uint16_t index,
                                    const std::string& name, Refusal& refusal, std::uint8_t* rows) {
  const vek::VekHeader& header = layout.header;
  const std::uint32_t offset = layout.offsets[index];
  EntryLook look;
  look.problem = vek::offset_problem(layout, index);
  // Stays empty unless all rows decode, so entry_version is told a length only for a whole entry.
  std::optional<std::uint64_t> stored;
  if (look.problem.empty()) {
    vek::RowCursor cursor(file, layout.file_size, header.width, offset);
    // Without a caller's buffer the rows overwrite one another here, so memory stays at one row
    // whatever the height.
    std::vector<std::uint8_t> scratch(rows == nullptr ? header.width : 0);
    std::uint32_t y = 0;
    for (; y < header.height; ++y) {
      std::uint8_t* row = rows != nullptr ? rows + std::size_t{y} * header.width : scratch.data();
      const vek::CursorStatus status = cursor.next_row(row);
      if (status == vek::CursorStatus::read_failed) {
        refusal = refuse(500, name, "cannot read: " + system_error());
        return std::nullopt;
      }
      if (status != vek::CursorStatus::row) {
        // Clears whatever the cursor left in the broken row. Later rows are not touched: if row 2
        // of 5 breaks, rows 0 and 1 keep their indices and 3 and 4 stay as the caller prepared
        // them.
        std::fill(row, row + header.width, 0);
        look.problem = cursor.problem();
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
  look.version = *version;
  return look;
}

}  // namespace

std::optional<EntryLook> look_at_entry(vek::File& file, const vek::Layout& layout,
                                       std::uint16_t index, const std::string& name,
                                       Refusal& refusal) {
  return walk_entry(file, layout, index, name, refusal, nullptr);
}

std::optional<EntryPixels> read_entry_pixels(vek::File& file, const vek::Layout& layout,
                                             std::uint16_t index, const std::string& name,
                                             Refusal& refusal) {
  EntryPixels out;
  // Zeroed before the walk, which relies on it for the rows it never reaches: all of them when the
  // offset itself is bad.
  out.pixels.assign(std::size_t{layout.header.width} * layout.header.height, '\0');
  const std::optional<EntryLook> look = walk_entry(
      file, layout, index, name, refusal, reinterpret_cast<std::uint8_t*>(out.pixels.data()));
  if (!look) return std::nullopt;
  out.version = look->version;
  out.problem = look->problem;
  return out;
}

}  // namespace vek_cli::serve
