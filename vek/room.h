// The room rule every write in place keeps, poke_vek's, put's and import's alike: an encoding
// goes over an entry's place only within its room, and only where no other entry's records
// run into that place.
#pragma once

#include <cstdint>
#include <optional>

#include "vek/entry.h"
#include "vek/overlap.h"

namespace vek {

/// Whether an entry's place takes an encoding in place, and if not, why.
struct Room {
  bool fits = false;  ///< the encoding may be written over the place
  /// The entry whose records run into the place, which a write there would change.
  std::optional<std::uint16_t> overlapped;
  /// Bytes the place has, for an entry not stored last; 0 when another's records run into it.
  std::uint64_t bytes = 0;
};

/// Applies the rule to an encoding of `length` bytes for the entry at `place`, into whose place
/// `intrusion` (looked for without a failure to read) found another entry's records or none.
Room room_for(const EntryPlace& place, const Intrusion& intrusion, std::uint64_t length);

}  // namespace vek
