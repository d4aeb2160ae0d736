#include "vek/room.h"

namespace vek {

Room room_for(const EntryPlace& place, const Intrusion& intrusion, std::uint64_t length) {
  Room room;
  room.overlapped = intrusion.entry;
  room.fits = !intrusion.entry && place.fits(length);
  // The entry stored last may grow the file: it has no room to tell.
  room.bytes = intrusion.entry || place.next_offset == 0 ? 0 : place.room();
  return room;
}

}  // namespace vek
