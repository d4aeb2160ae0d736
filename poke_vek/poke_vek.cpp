#include "poke_vek/poke_vek.h"

#include <algorithm>
#include <cstdint>

#include "tool_common/messages.h"
#include "tool_common/numeric_arg.h"
#include "vek/entry.h"
#include "vek/io/file.h"
#include "vek/io/lock.h"
#include "vek/io/reservation.h"
#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek/room.h"
#include "vek/working_block.h"

namespace {

constexpr char USAGE[] =
    "Usage POKE_VEK.EXE <VEK File Name> <entry to patch>  <RAW File Name> <Width> "
    "<Height>\nExiting!!!!\n";
constexpr char CANT_UPDATE[] = "Couldn't open %s for update\n  Exiting!!!\n";
constexpr char RAW_IS_VEK[] = "Couldn't open %s for reading: it is the VEK file\n  Exiting!!!\n";
constexpr char BAD_SOURCE[] = "Incorrect source file format\n  Exiting!!!\n";
constexpr char NO_ROOM[] =
    "Not enough room for entry %u: needs %llu bytes, has %llu\n  Exiting!!!\n";

// Whether the encoding must be measured first: only when the longest encoding an image of
// this size can have would reach past the entry's room or the end of the file.
bool may_not_fit(const vek::EntryPlace& place, std::uint64_t file_size,
                 const vek::RawImage& image) {
  const std::uint64_t limit =
      place.next_offset != 0 ? std::min(place.next_offset, file_size) : file_size;
  return place.offset + image.max_encoded_size() > limit;
}

// Prints the message for an EncodeStatus other than `done` and gives the exit status.
int fail_to_encode(vek::EncodeStatus status, const char* raw_name, std::uint16_t index,
                   const char* vek_name) {
  switch (status) {
    case vek::EncodeStatus::short_image:
      return vek::fail(BAD_SOURCE);
    case vek::EncodeStatus::read_failed:
      return vek::fail(vek::MSG_CANT_READ, raw_name);
    case vek::EncodeStatus::read_failed_midway:
      return vek::fail(vek::MSG_CUT_WHILE_WRITING, raw_name, unsigned{index});
    case vek::EncodeStatus::write_failed:
    case vek::EncodeStatus::done:
      break;
  }
  return vek::fail(vek::MSG_CANT_WRITE, vek_name);
}

}  // namespace

int poke_vek(int argc, char* argv[]) {
  if (argc < 6) return vek::fail(USAGE);
  const char* vek_name = argv[1];
  const std::uint16_t index = vek::parse_numeric_arg(argv[2]);
  const char* raw_name = argv[3];
  const vek::RawImage image{vek::parse_numeric_arg(argv[4]), vek::parse_numeric_arg(argv[5])};
  vek::report_file_size_limit_as_error();
  vek::report_vanished_bytes_of(raw_name, index);

  // Declared before the files, so that on every path the files are closed first.
  vek::WorkingBlock block;

  vek::File raw_file = vek::File::open_for_reading(raw_name);
  if (!raw_file.is_open()) return vek::fail(vek::MSG_CANT_OPEN, raw_name);
  // Held alone from before the header is read until the last write: no other program of
  // ours reads the layout or writes meanwhile. The wait is silent, as the tool's messages are
  // fixed.
  vek::File vek_file = vek::open_locked(vek_name, vek::LockKind::exclusive).file;
  if (!vek_file.is_open()) return vek::fail(CANT_UPDATE, vek_name);
  if (raw_file.is_same_file(vek_file)) return vek::fail(RAW_IS_VEK, raw_name);
  // Any growth of the file is taken back on every failure from here on.
  vek::Reservation reservation(vek_file);

  const vek::HeaderRead head = vek::read_header(vek_file);
  if (head.status == vek::ReadStatus::failed) return vek::fail(vek::MSG_CANT_READ, vek_name);
  if (head.header.width != image.width || head.header.height != image.height) {
    return vek::fail(BAD_SOURCE);
  }
  vek::EntryPlace place;
  const vek::LocateStatus located = vek::locate_entry(vek_file, head, index, block, place);
  if (located != vek::LocateStatus::found) {
    return vek::fail_to_locate(located, vek_name, index, head.header);
  }

  // Everything that can refuse the patch is settled before the first byte is written.
  if (const vek::EncodeStatus copied = vek::make_rereadable(raw_file, image.size());
      copied != vek::EncodeStatus::done) {
    return fail_to_encode(copied, raw_name, index, vek_name);
  }
  if (raw_file.size().value_or(0) < image.size()) return vek::fail(BAD_SOURCE);
  // Another entry's records running into this one's place leave it no byte of its own: any
  // write there would change that entry too.
  const vek::Intrusion intrusion =
      vek::entry_reaching_into(vek_file, head.header, block.table(), place.offset, place.file_size);
  if (intrusion.read_failed) return vek::fail(vek::MSG_CANT_READ, vek_name);
  const bool overlapped = intrusion.entry.has_value();
  // Measured only where the longest encoding might not fit; then the write keeps to the
  // lengths measured.
  vek::MeasuredEncoding measured;
  const bool measuring = overlapped || may_not_fit(place, place.file_size, image);
  if (measuring) {
    if (const vek::EncodeStatus status = vek::measure_encoding(raw_file, image, measured);
        status != vek::EncodeStatus::done) {
      return fail_to_encode(status, raw_name, index, vek_name);
    }
    if (const vek::Room room = vek::room_for(place, intrusion, measured.length()); !room.fits) {
      return vek::fail(NO_ROOM, unsigned{index}, static_cast<unsigned long long>(measured.length()),
                       static_cast<unsigned long long>(room.bytes));
    }
  }
  // Disk space for a growing last entry is taken now, so that a full disk (or a file size
  // limit) stops the run before the entry is half written.
  const std::uint64_t length = measuring ? measured.length() : image.max_encoded_size();
  if (!reservation.take(place.offset + length)) return vek::fail(vek::MSG_CANT_WRITE, vek_name);

  const vek::EncodeStatus written =
      measuring ? vek::write_encoding(raw_file, image, measured, vek_file, place.offset)
                : vek::encode_entry(raw_file, image, vek_file, place.offset);
  if (written != vek::EncodeStatus::done) {
    return fail_to_encode(written, raw_name, index, vek_name);
  }
  reservation.keep();
  if (!vek_file.close()) return vek::fail(vek::MSG_CANT_WRITE, vek_name);
  raw_file.close();
  block.release();
  return 0;
}
