#include "vek/survey.h"

#include <algorithm>
#include <numeric>

#include "vek/codec.h"
#include "vek/row_cursor.h"

namespace vek {

namespace {

// What walking the records of one stored entry found.
struct Walk {
  bool read_failed = false;
  bool whole = false;
  bool canonical = true;
  std::uint64_t covered = 0;  // bytes of the records that decode
  std::string problem;
};

// A record is canonical when encoding its row gives it back: its run holds the row's first
// and last non-zero bytes, so encoding the run alone must keep all of it.
bool is_canonical(const RowRecord& record) {
  if (record.lead == EMPTY_ROW_MARKER) return true;
  const RowRecord again = encode_row(record.run_bytes, record.run_length);
  return again.lead == 0 && again.run_length == record.run_length;
}

Walk walk(File& file, const Layout& layout, std::uint64_t offset) {
  Walk out;
  RowCursor cursor(file, layout.file_size, layout.header.width, offset);
  for (std::uint32_t y = 0; y < layout.header.height; ++y) {
    const CursorStatus status = cursor.next_record();
    if (status == CursorStatus::read_failed) {
      out.read_failed = true;
      return out;
    }
    if (status != CursorStatus::row) {
      out.covered = cursor.bytes_read();
      out.problem = cursor.problem();
      return out;
    }
    out.canonical = out.canonical && is_canonical(cursor.record());
  }
  out.whole = true;
  out.covered = cursor.bytes_read();
  return out;
}

std::uint64_t table_end(const Layout& layout) {
  return HEADER_SIZE + SLOT_SIZE * std::uint64_t{layout.header.entry_count};
}

// Bytes after the table inside none of the stretches [start, end), which lie after the table.
std::uint64_t uncovered(std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches,
                        const Layout& layout) {
  std::sort(stretches.begin(), stretches.end());
  std::uint64_t covered = 0, reached = 0;
  for (const auto& [start, end] : stretches) {
    const std::uint64_t from = std::max(start, reached);
    if (end > from) covered += end - from;
    reached = std::max(reached, end);
  }
  return layout.file_size - table_end(layout) - covered;
}

// Fills survey.overlaps from the bytes each group's records cover, `ends[g]` for group g, the
// groups being in the order of their offsets. Groups whose records cover nothing overlap none.
void find_overlaps(FileSurvey& survey, const std::vector<std::uint64_t>& ends) {
  const std::size_t count = survey.groups.size();
  // Filled directly, without a list of groups first: on 65535 entries each list of lists
  // costs 1.5 MiB even when empty.
  survey.overlaps.assign(count, {});
  for (std::size_t g = 0; g < count; ++g) {
    const std::uint64_t start = survey.entries[survey.groups[g].front()].offset;
    for (std::size_t h = g + 1; h < count; ++h) {
      const std::uint64_t other = survey.entries[survey.groups[h].front()].offset;
      if (other >= ends[g]) break;
      if (ends[h] > other && ends[g] > start) {
        const std::vector<std::uint16_t>& mine = survey.groups[g];
        const std::vector<std::uint16_t>& theirs = survey.groups[h];
        survey.overlaps[g].insert(survey.overlaps[g].end(), theirs.begin(), theirs.end());
        survey.overlaps[h].insert(survey.overlaps[h].end(), mine.begin(), mine.end());
      }
    }
  }
  for (std::vector<std::uint16_t>& entries : survey.overlaps) {
    std::sort(entries.begin(), entries.end());
  }
}

bool is_compact(const FileSurvey& survey, const Layout& layout) {
  std::uint64_t expected = table_end(layout);
  for (std::size_t i = 0; i < survey.entries.size(); ++i) {
    const EntryReport& entry = survey.entries[i];
    if (!entry.stored || !entry.canonical) return false;
    if (survey.groups[entry.group].front() < i) continue;
    if (entry.offset != expected) return false;
    expected += *entry.stored;
  }
  return expected == layout.file_size;
}

}  // namespace

LayoutRead read_layout(File& file) {
  LayoutRead out;
  const std::optional<std::uint64_t> size = file.size();
  if (!size) {
    out.problem = "not a file with a length";
    return out;
  }
  Layout& layout = out.layout;
  layout.file_size = *size;
  std::uint8_t header[HEADER_SIZE];
  const std::optional<std::size_t> got = file.read(header, HEADER_SIZE);
  if (!got) {
    out.status = LayoutStatus::read_failed;
    return out;
  }
  if (*got < HEADER_SIZE) {
    out.problem = "the file has " + std::to_string(*got) + " bytes, less than the 12 of a header";
    return out;
  }
  layout.header = decode_header(header);
  layout.pad = decode_pad(header);
  const std::size_t table_size = SLOT_SIZE * std::size_t{layout.header.entry_count};
  std::vector<std::uint8_t> table(table_size);
  const std::optional<std::size_t> got_table = file.read(table.data(), table_size);
  if (!got_table) {
    out.status = LayoutStatus::read_failed;
    return out;
  }
  if (*got_table < table_size) {
    out.problem = "the table of " + std::to_string(layout.header.entry_count) +
                  " entries ends at byte " + std::to_string(HEADER_SIZE + table_size) +
                  ", past the end of the file (" + std::to_string(HEADER_SIZE + *got_table) +
                  " bytes)";
    return out;
  }
  layout.offsets.resize(layout.header.entry_count);
  for (std::size_t i = 0; i < layout.offsets.size(); ++i) {
    layout.offsets[i] = load_u32(table.data() + SLOT_SIZE * i);
  }
  out.status = LayoutStatus::ok;
  return out;
}

EntryPlace place_of(const Layout& layout, std::uint16_t index) {
  EntryPlace place;
  place.offset = layout.offsets[index];
  for (const std::uint32_t offset : layout.offsets) {
    if (offset > place.offset && (place.next_offset == 0 || offset < place.next_offset)) {
      place.next_offset = offset;
    }
  }
  place.file_size = layout.file_size;
  return place;
}

std::string offset_problem(const Layout& layout, std::uint16_t index) {
  const std::uint64_t offset = layout.offsets[index];
  if (offset < table_end(layout)) {
    return "offset " + std::to_string(offset) + " is inside the header or table";
  }
  if (offset > layout.file_size) {
    return "offset " + std::to_string(offset) + " is past the end of the file (" +
           std::to_string(layout.file_size) + " bytes)";
  }
  return {};
}

const std::vector<std::uint16_t>& overlaps_of(const FileSurvey& survey, std::uint16_t index) {
  return survey.overlaps[survey.entries[index].group];
}

std::vector<std::uint16_t> shares_of(const FileSurvey& survey, std::uint16_t index) {
  std::vector<std::uint16_t> others = survey.groups[survey.entries[index].group];
  std::erase(others, index);
  return others;
}

std::optional<FileSurvey> survey_entries(File& file, const Layout& layout) {
  FileSurvey out;
  const std::size_t count = layout.offsets.size();
  out.entries.resize(count);
  // The entries in the order they are stored; each stored entry is walked once, however
  // many slots name it.
  std::vector<std::uint16_t> order(count);
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  std::stable_sort(order.begin(), order.end(), [&layout](std::uint16_t a, std::uint16_t b) {
    return layout.offsets[a] < layout.offsets[b];
  });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
  std::vector<std::uint64_t> ends;  // of each group's records
  // At most one group an entry: reserved once, these never hold a grown copy and the old one
  // at the same time, which on 65535 entries was most of the peak.
  out.groups.reserve(count);
  stretches.reserve(count);
  ends.reserve(count);
  for (std::size_t first = 0; first < count;) {
    const std::uint32_t offset = layout.offsets[order[first]];
    std::size_t last = first;
    while (last < count && layout.offsets[order[last]] == offset) ++last;
    EntryReport report;
    report.offset = offset;
    if (last < count) report.room = std::uint64_t{layout.offsets[order[last]]} - offset;
    report.problem = offset_problem(layout, order[first]);
    std::uint64_t end = offset;  // of the records that decode
    if (report.problem.empty()) {
      const Walk found = walk(file, layout, offset);
      if (found.read_failed) return std::nullopt;
      if (found.whole) report.stored = found.covered;
      report.canonical = found.whole && found.canonical;
      report.problem = found.problem;
      end = offset + found.covered;
      stretches.emplace_back(offset, end);
    }
    ends.push_back(end);
    report.group = out.groups.size();
    out.groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(first),
                            order.begin() + static_cast<std::ptrdiff_t>(last));
    for (std::size_t i = first; i < last; ++i) out.entries[order[i]] = report;
    first = last;
  }
  // The stretches are let go before the overlaps are found, which take as much again.
  out.unused_bytes = uncovered(std::move(stretches), layout);
  find_overlaps(out, ends);
  out.compact = is_compact(out, layout);
  return out;
}

}  // namespace vek
