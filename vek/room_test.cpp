/*
 * Runs room_for() over a table of hand-built places and intrusions, with no file read, and
 * compares each field of the resulting Room.
 */
#include "vek/room.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(RoomFor, AnEncodingFitsWithinTheRoomOnNoOtherEntrysRecords) {
  struct Case {
    const char* what;
    EntryPlace place;
    // Entry 0 can intrude too, so none is an empty optional; the last case tells the two apart.
    std::optional<std::uint16_t> intruder;
    std::uint64_t length;
    Room want;
  };
  // With the next entry at 150, a place at 100 has 50 bytes; next offset 0 means stored last.
  const Case cases[] = {
      {"shorter than the room", {100, 150, 400}, {}, 49, {true, {}, 50}},
      {"exactly the room", {100, 150, 400}, {}, 50, {true, {}, 50}},
      {"a byte longer than the room", {100, 150, 400}, {}, 51, {false, {}, 50}},
      {"stored last, growing the file", {100, 0, 120}, {}, 5000, {true, {}, 0}},
      {"another's records run in", {100, 150, 400}, 3, 1, {false, 3, 0}},
      {"stored last, another's records run in", {100, 0, 120}, 0, 1, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    Intrusion intrusion;
    intrusion.entry = c.intruder;
    const Room room = room_for(c.place, intrusion, c.length);
    EXPECT_EQ(room.fits, c.want.fits) << c.what;
    EXPECT_EQ(room.overlapped, c.want.overlapped) << c.what;
    EXPECT_EQ(room.bytes, c.want.bytes) << c.what;
  }
}

}  // namespace
}  // namespace vek
