#include "vek/overlap.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vek/row_cursor.h"

namespace vek {

namespace {

enum class Reach { short_of, past, read_failed };

// Whether the records from `from` run past `offset`, walked no further than that.
Reach reaches_past(File& vek, const VekHeader& header, std::uint64_t from, std::uint64_t offset,
                   std::uint64_t file_size) {
  RowCursor cursor(vek, file_size, header.width, from);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const CursorStatus status = cursor.next_record();
    if (status == CursorStatus::read_failed) return Reach::read_failed;
    if (status != CursorStatus::row) break;  // a broken record covers nothing
    if (from + cursor.bytes_read() > offset) return Reach::past;
  }
  return Reach::short_of;
}

}  // namespace

Intrusion entry_reaching_into(File& vek, const VekHeader& header, const AddressTable& table,
                              std::uint64_t offset, std::uint64_t file_size) {
  const RawImage image{header.width, header.height};
  const std::uint64_t reach = image.max_encoded_size();
  const std::uint64_t lowest = std::max(table_end(header), offset > reach ? offset - reach : 0);
  // The entries in reach, by offset, then index: each offset is walked once.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> near;
  for (std::uint32_t i = 0; i < table.entry_count(); ++i) {
    const std::uint32_t slot = table.slot(static_cast<std::uint16_t>(i));
    if (slot >= lowest && slot < offset) near.emplace_back(slot, static_cast<std::uint16_t>(i));
  }
  std::sort(near.begin(), near.end());
  Intrusion found;
  for (std::size_t first = 0; first < near.size();) {
    std::size_t last = first;
    while (last < near.size() && near[last].first == near[first].first) ++last;
    switch (reaches_past(vek, header, near[first].first, offset, file_size)) {
      case Reach::read_failed:
        found.read_failed = true;
        return found;
      case Reach::past:
        if (!found.entry || near[first].second < *found.entry) found.entry = near[first].second;
        break;
      case Reach::short_of:
        break;
    }
    first = last;
  }
  return found;
}

}  // namespace vek
