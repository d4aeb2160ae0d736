#include "vek/overlap.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vek/codec.h"

namespace vek {

namespace {

enum class Reach { short_of, past, read_failed };

// Reads the fields of records a block at a time, skipping their runs: a block is read only
// where a record's fields lie, so that a walk over wide rows reads a few bytes a row.
class FieldReader {
 public:
  FieldReader(File& file, std::uint64_t file_size) : file_(file), file_size_(file_size) {}

  // The `count` bytes at `at`, or nullptr when the file ends before them or the read fails
  // (failed() then says so).
  const std::uint8_t* bytes(std::uint64_t at, std::size_t count) {
    if (at + count > file_size_) return nullptr;
    if (at < from_ || at + count > from_ + held_) {
      held_ = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, file_size_ - at));
      from_ = at;
      if (file_.read_at(block_, held_, at) != held_) {
        failed_ = true;
        held_ = 0;
        return nullptr;
      }
    }
    return block_ + (at - from_);
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t BLOCK = 16 * 1024;
  File& file_;
  std::uint64_t file_size_;
  std::uint8_t block_[BLOCK];
  std::uint64_t from_ = 0;
  std::size_t held_ = 0;
  bool failed_ = false;
};

// Whether the records from `from` that decode run past `offset`, walked no further than that.
Reach reaches_past(File& vek, const VekHeader& header, std::uint64_t from, std::uint64_t offset,
                   std::uint64_t file_size) {
  FieldReader reader(vek, file_size);
  std::uint64_t at = from;
  for (std::uint32_t y = 0; y < header.height && at <= offset; ++y) {
    const std::uint8_t* lead_bytes = reader.bytes(at, 2);
    if (!lead_bytes) break;
    const std::uint16_t lead = load_u16(lead_bytes);
    if (lead == EMPTY_ROW_MARKER) {
      at += 2;
      continue;
    }
    const std::uint8_t* fields = reader.bytes(at, 4);
    if (!fields) break;
    const std::uint16_t run = load_u16(fields + 2);
    // A record that does not decode (as grab_vek reads it) ends the records.
    if (lead > header.width || run > header.width - lead || at + 4 + run > file_size) break;
    at += 4 + std::uint64_t{run};
  }
  if (reader.failed()) return Reach::read_failed;
  return at > offset ? Reach::past : Reach::short_of;
}

// The lowest offset from which records could reach `offset`: records are never longer than
// the longest encoding of an image of the header's size.
std::uint64_t reach_from(const VekHeader& header, std::uint64_t offset) {
  const std::uint64_t reach = RawImage{header.width, header.height}.max_encoded_size();
  return std::max(table_end(header), offset > reach ? offset - reach : 0);
}

// The entry of lowest index among `near` (by offset, then index) whose records run past
// `offset`; each offset is walked once.
Intrusion first_reaching(File& vek, const VekHeader& header, std::span<const StoredAt> near,
                         std::uint64_t offset, std::uint64_t file_size) {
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

}  // namespace

PlacesByOffset::PlacesByOffset(std::span<const std::uint32_t> offsets) {
  places_.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    places_.emplace_back(offsets[i], static_cast<std::uint16_t>(i));
  }
  std::sort(places_.begin(), places_.end());
}

std::span<const StoredAt> PlacesByOffset::between(std::uint64_t from, std::uint64_t to) const {
  const auto by_offset = [](const StoredAt& place, std::uint64_t at) { return place.first < at; };
  const auto begin = std::lower_bound(places_.begin(), places_.end(), from, by_offset);
  const auto end = std::lower_bound(begin, places_.end(), to, by_offset);
  return {begin, end};
}

Intrusion entry_reaching_into(File& vek, const VekHeader& header, const AddressTable& table,
                              std::uint64_t offset, std::uint64_t file_size) {
  const std::uint64_t lowest = reach_from(header, offset);
  std::vector<StoredAt> near;
  for (std::uint32_t i = 0; i < table.entry_count(); ++i) {
    const std::uint32_t slot = table.slot(static_cast<std::uint16_t>(i));
    if (slot >= lowest && slot < offset) near.emplace_back(slot, static_cast<std::uint16_t>(i));
  }
  std::sort(near.begin(), near.end());
  return first_reaching(vek, header, near, offset, file_size);
}

Intrusion entry_reaching_into(File& vek, const VekHeader& header, const PlacesByOffset& places,
                              std::uint64_t offset, std::uint64_t file_size) {
  return first_reaching(vek, header, places.between(reach_from(header, offset), offset), offset,
                        file_size);
}

}  // namespace vek
