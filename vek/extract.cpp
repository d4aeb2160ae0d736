#include "vek/extract.h"

#include <algorithm>

#include "vek/codec.h"
#include "vek/io/gather.h"
#include "vek/io/window.h"

namespace vek {

namespace {

void append_row(GatheredWriter& rows, const RowRecord& record, std::uint16_t width) {
  if (record.lead != EMPTY_ROW_MARKER) {
    rows.append_zeros(record.lead);
    rows.append(record.run_bytes, record.run_length);
  }
  rows.append_zeros(tail_length(record, width));
}

// Whether the file is now shorter than `located`. A cut inside the last page a window maps
// reads as zeros there rather than faulting, so the size is looked at once the records are read.
bool was_cut_short(const File& vek, std::uint64_t located) {
  const std::optional<std::uint64_t> size = vek.size();
  return !size || *size < located;
}

}  // namespace

ExtractStatus extract_entry(File& vek, const EntryPlace& place, File& raw,
                            const VekHeader& header) {
  // The size found when the entry was located bounds every window: a size read again could be
  // smaller than where the records have got to.
  const std::uint64_t file_size = place.file_size;
  if (place.offset > file_size) return ExtractStatus::bad_format;
  // The rows go out straight from the mapped records and a block of zeros: no copy is made.
  GatheredWriter rows(raw);
  FileWindow window;
  std::uint64_t at = place.offset;
  std::uint16_t y = 0;
  while (y < header.height) {
    // Records are decoded while they start in the span that holds `at`; showing
    // MAX_RECORD_SIZE bytes past its end makes sure each such record is there whole.
    const std::uint64_t span_end = next_span_start(at);
    const std::size_t shown =
        static_cast<std::size_t>(std::min(span_end + MAX_RECORD_SIZE, file_size) - at);
    if (!window.show(vek, at, shown)) return ExtractStatus::read_failed;
    const std::size_t in_span = static_cast<std::size_t>(span_end - at);
    std::size_t used = 0;
    for (; y < header.height && used < in_span; ++y) {
      const RowDecode row = decode_row(window.data() + used, shown - used, header.width);
      if (row.status != DecodeStatus::row) {
        // Only the end of the file can cut a record short here.
        rows.append_zeros(row.zeros_left);
        rows.flush();
        return was_cut_short(vek, file_size) ? ExtractStatus::read_failed
                                             : ExtractStatus::bad_format;
      }
      append_row(rows, row.record, header.width);
      used += row.size;
    }
    // Everything taken from this window goes out before the window moves on. A write that
    // could not copy from the mapping found the VEK file cut short.
    if (!rows.flush()) {
      return rows.input_vanished() ? ExtractStatus::read_failed : ExtractStatus::write_failed;
    }
    at += used;
  }
  return was_cut_short(vek, file_size) ? ExtractStatus::read_failed : ExtractStatus::done;
}

}  // namespace vek
