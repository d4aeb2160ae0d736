// Entries whose records run into another entry's place: a write in place there would change
// them. Entries that share an offset are one place, not an overlap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// What looking for another entry's records in an entry's place found.
struct Intrusion {
  bool read_failed = false;  ///< the system failed to read the file; errno says why
  /// The entry of lowest index stored below the place whose records run into it; none when
  /// no entry's records do.
  std::optional<std::uint16_t> entry;
};

/// An entry's offset and its index.
using StoredAt = std::pair<std::uint32_t, std::uint16_t>;

/// Every entry's place, sorted by offset then index: a run that looks near many places sorts
/// the table once, not once a place.
class PlacesByOffset {
 public:
  /// Sorts the entries, given by their offsets in the order of the table.
  explicit PlacesByOffset(std::span<const std::uint32_t> offsets);
  /// The entries stored from `from` up to, not including, `to`, by offset then index.
  std::span<const StoredAt> between(std::uint64_t from, std::uint64_t to) const;

 private:
  std::vector<StoredAt> places_;
};

/// Looks for an entry stored below `offset` whose records (those that decode, as grab_vek
/// walks them) run past `offset`. Only entries near enough to reach it are walked, each no
/// further than `offset`: records are never longer than the longest encoding of an image of
/// the header's size.
Intrusion entry_reaching_into(File& vek, const VekHeader& header, const AddressTable& table,
                              std::uint64_t offset, std::uint64_t file_size);
/// The same, looking through the places sorted once.
Intrusion entry_reaching_into(File& vek, const VekHeader& header, const PlacesByOffset& places,
                              std::uint64_t offset, std::uint64_t file_size);

}  // namespace vek
