#include "vek/extract.h"

#include <algorithm>
#include <cstring>

#include "vek/codec.h"
#include "vek/io/gather.h"
#include "vek/io/window.h"

namespace vek {

namespace {

// Rows are copied into a block on the stack and written from it once it is full: one write of
// a block costs the kernel less than a gathered write of its many small pieces, a run and its
// zeros for each row (an 8192 x 8192 sprite: 0.83 of cat's time against 1.05, bench/compare.sh).
// A byte vanished under the mapping raises SIGBUS as its row is copied, which the tools report
// as the failure to read (report_vanished_bytes_of).
constexpr std::size_t BLOCK_SIZE = 256 * 1024;  // more than the widest row
static_assert(BLOCK_SIZE >= 65535);

struct RowBlock {
  std::uint8_t bytes[BLOCK_SIZE];
  std::size_t used = 0;
};

void copy_row(RowBlock& block, const RowRecord& record, std::uint16_t width) {
  std::uint8_t* const row = block.bytes + block.used;
  block.used += width;
  if (record.lead == EMPTY_ROW_MARKER) {
    std::memset(row, 0, width);
    return;
  }
  std::memset(row, 0, record.lead);
  std::memcpy(row + record.lead, record.run_bytes, record.run_length);
  std::memset(row + record.lead + record.run_length, 0, tail_length(record, width));
}

// Writes the rows the block holds and empties it; false on failure.
bool write_block(GatheredWriter& out, RowBlock& block) {
  out.append(block.bytes, block.used);
  block.used = 0;
  return out.flush();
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
  GatheredWriter rows(raw);
  RowBlock block;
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
        write_block(rows, block);
        rows.append_zeros(row.zeros_left);
        rows.flush();
        return was_cut_short(vek, file_size) ? ExtractStatus::read_failed
                                             : ExtractStatus::bad_format;
      }
      if (block.used + header.width > BLOCK_SIZE && !write_block(rows, block)) {
        return rows.input_vanished() ? ExtractStatus::read_failed : ExtractStatus::write_failed;
      }
      copy_row(block, row.record, header.width);
      used += row.size;
    }
    at += used;
  }
  if (!write_block(rows, block)) {
    return rows.input_vanished() ? ExtractStatus::read_failed : ExtractStatus::write_failed;
  }
  return was_cut_short(vek, file_size) ? ExtractStatus::read_failed : ExtractStatus::done;
}

}  // namespace vek
