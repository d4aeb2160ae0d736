/*
 * Turns a put of one entry into a batch of one. The image is measured first, because its length
 * decides whether the entry has room and the same measurement then drives the encoding. A refusal
 * returns with the reason filled in; otherwise commit_changes is given the change, the slots to
 * point and an encoder that it calls back to write the image.
 */
#include "vek/write/put.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek/room.h"
#include "vek/write/slots.h"

namespace vek {

namespace {

// Encodes the RAW image as it is written: the copy past the end and, in place, the entry.
class EncodeFromRaw : public ChangeWriter {
 public:
  EncodeFromRaw(File& raw, const RawImage& image, const MeasuredEncoding& measured)
      : raw_(raw), image_(image), measured_(measured) {}

  PutStatus write(const BatchChange&, File& vek, std::uint64_t at) override {
    // A read that fails midway counts as write_failed, like a failed write; read_failed is kept
    // for the other read failures and for an image that is too short.
    switch (write_encoding(raw_, image_, measured_, vek, at)) {
      case EncodeStatus::done:
        return PutStatus::done;
      case EncodeStatus::read_failed:
      case EncodeStatus::short_image:
        return PutStatus::read_failed;
      case EncodeStatus::read_failed_midway:
      case EncodeStatus::write_failed:
        break;
    }
    return PutStatus::write_failed;
  }

 private:
  // Borrowed, as are the two below: put_entry owns or was lent all three, and they must outlive
  // the commit_changes call.
  File& raw_;
  const RawImage& image_;
  const MeasuredEncoding& measured_;
};

PutResult unlocated(LocateStatus located, int error = 0) {
  PutResult result;
  result.status = PutStatus::unlocated;
  result.located = located;
  result.error = error;
  return result;
}

}  // namespace

PutResult put_entry(File& vek, const Layout& layout, std::uint16_t index, File& raw, PutMode mode,
                    CommitWatch* watch) {
  // Tested before anything looks up the index: with 3 entries, index 3 is the first refused.
  if (index >= layout.header.entry_count) return unlocated(LocateStatus::no_entry);
  if (!offset_problem(layout, index).empty()) return unlocated(LocateStatus::bad_format);
  const EntryPlace place = place_of(layout, index);
  PutResult result;
  const RawImage image{layout.header.width, layout.header.height};
  // Not zeroed: only the rows measured are read, so the pages of the others are never touched.
  const std::unique_ptr<MeasuredEncoding> measured =
      std::make_unique_for_overwrite<MeasuredEncoding>();
  if (measure_encoding(raw, image, *measured) != EncodeStatus::done) {
    result.status = PutStatus::read_failed;
    result.error = errno;
    return result;
  }
  result.needs = measured->length();

  const Intrusion intrusion = entry_reaching_into(
      vek, layout.header, PlacesByOffset(layout.offsets), place.offset, place.file_size);
  if (intrusion.read_failed) return unlocated(LocateStatus::read_failed, errno);
  const Room room = room_for(place, intrusion, result.needs);
  if (!room.fits && mode == PutMode::in_place) {
    result.status = room.overlapped ? PutStatus::overlapped : PutStatus::no_room;
    // Entry 0 is a real index, so this value means something only when the status is overlapped.
    result.other = room.overlapped.value_or(0);
    result.room = room.bytes;
    return result;
  }
  // Unshared, the entry is stored apart whenever another slot names its place; otherwise the
  // new image shows through every slot of the place, in place and grown alike.
  std::vector<std::uint16_t> slots = slots_naming(layout.offsets, place.offset);
  // If slots 0 and 2 name one place, grow_unshared on entry 0 cuts the list to slot 0 and clears
  // in_place even when the encoding fits, since writing there would change entry 2 too.
  const bool apart = mode == PutMode::grow_unshared && slots.size() > 1;
  if (apart) slots = {index};
  std::vector<BatchChange> change = {{.length = result.needs,
                                      .offset = layout.offsets[index],
                                      .slots_at = 0,
                                      .slot_count = static_cast<std::uint16_t>(slots.size()),
                                      .in_place = room.fits && !apart}};
  EncodeFromRaw encode(raw, image, *measured);
  const BatchResult committed = commit_changes(vek, layout.file_size, change, slots, encode, watch);
  result.status = committed.status;
  result.left = committed.left;
  result.error = committed.error;
  result.flush_failed = committed.flush_failed;
  result.copy_at = change[0].copy_at;
  // On failure offset stays 0, while copy_at is handed back whatever the status.
  if (result.status == PutStatus::done) {
    result.offset = change[0].in_place ? place.offset : result.copy_at;
  }
  return result;
}

}  // namespace vek
