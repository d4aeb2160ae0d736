#include "vek/write/put.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek/working_block.h"
#include "vek/write/slots.h"

namespace vek {

namespace {

// One put under way: the places it writes to, the steps, and what it has left so far.
class Put {
 public:
  Put(File& vek, File& raw, const RawImage& image, const MeasuredEncoding& measured,
      PutResult& result)
      : vek_(vek), raw_(raw), image_(image), measured_(measured), result_(result) {}

  std::uint64_t old_size = 0;        // the file's length before the put
  std::uint64_t offset = 0;          // the entry's place
  std::uint64_t final_size = 0;      // the file's length once the put is complete
  std::vector<std::uint16_t> slots;  // the slots the put points at the copy

  // Writes in place, with the copy past the end standing in for the entry meanwhile.
  PutResult& in_place() {
    if (!reserve()) return failed(Leftover::nothing);
    if (!write_new_image(result_.copy_at)) return failed(cut_back());
    if (!point_slots(result_.copy_at)) return failed(point_back_after_failure());
    if (!write_new_image(offset)) return failed(Leftover::moved);
    if (!point_slots(offset)) return failed(Leftover::copies);
    if (!cut(final_size)) return failed(Leftover::untrimmed);
    result_.offset = offset;
    return result_;
  }

  // Appends the encoding and points this entry's slot alone at it.
  PutResult& grow() {
    if (!reserve()) return failed(Leftover::nothing);
    if (!write_new_image(result_.copy_at)) return failed(cut_back());
    if (!point_slots(result_.copy_at)) return failed(point_back_after_failure());
    result_.offset = result_.copy_at;
    return result_;
  }

 private:
  PutResult& failed(Leftover left) {
    if (result_.status == PutStatus::done) result_.status = PutStatus::write_failed;
    result_.left = left;
    return result_;
  }

  // Flushes the file, noting a failure: after one, what the disk holds is not known, whatever
  // the file reads as.
  bool flush() {
    if (vek_.sync()) return true;
    result_.flush_failed = true;
    return false;
  }

  // Keeps the first failure's cause; later calls made to clean up do not replace it.
  bool note(bool ok) {
    if (!ok && result_.error == 0) result_.error = errno;
    return ok;
  }

  // Takes the disk space for the copy before anything is written, so that a full disk or a
  // file size limit stops the put while the file is untouched.
  bool reserve() { return note(vek_.reserve(result_.copy_at + result_.needs)); }

  bool write_new_image(std::uint64_t at) {
    const EncodeStatus written = write_encoding(raw_, image_, measured_, vek_, at);
    if (written == EncodeStatus::read_failed || written == EncodeStatus::short_image) {
      note(false);
      result_.status = PutStatus::read_failed;
      return false;
    }
    return note(written == EncodeStatus::done) && note(flush());
  }

  // Points the slots at `at`, one 4-byte write each (a write that cannot tear), then flushes.
  bool point_slots(std::uint64_t at) { return point(slots.size(), at); }

  bool point(std::size_t count, std::uint64_t at) {
    return note(vek::point_slots(vek_, slots.data(), count, at, pointed_)) && note(flush());
  }

  // Cuts the file to `length`. Should the flush that follows fail, a crash could at worst bring
  // back bytes past the old end, which no slot names; the cut itself is what counts.
  bool cut(std::uint64_t length) {
    if (!note(vek_.truncate_to(length))) return false;
    (void)flush();
    return true;
  }

  // Drops the copy past the old end, leaving the file as it was.
  Leftover cut_back() { return cut(old_size) ? Leftover::nothing : Leftover::tail; }

  // After the slots could not all be pointed at the copy: the old image is still whole in
  // place, so those that were go back to it, and the copy is dropped.
  Leftover point_back_after_failure() {
    if (pointed_ == 0) return cut_back();
    return point(pointed_, offset) ? cut_back() : Leftover::maybe_moved;
  }

  File& vek_;
  File& raw_;
  const RawImage& image_;
  const MeasuredEncoding& measured_;
  PutResult& result_;
  std::size_t pointed_ = 0;  // slots written by the last point()
};

}  // namespace

PutResult put_entry(File& vek, const HeaderRead& head, std::uint16_t index, File& raw,
                    PutMode mode) {
  PutResult result;
  WorkingBlock block;
  EntryPlace place;
  result.located = locate_entry(vek, head, index, block, place);
  if (result.located != LocateStatus::found) {
    result.status = PutStatus::unlocated;
    return result;
  }
  const std::optional<std::uint64_t> old_size = vek.size();
  const RawImage image{head.header.width, head.header.height};
  // Not zeroed: only the rows measured are read, so the pages of the others are never touched.
  const std::unique_ptr<MeasuredEncoding> measured =
      std::make_unique_for_overwrite<MeasuredEncoding>();
  if (!old_size || measure_encoding(raw, image, *measured) != EncodeStatus::done) {
    result.status = PutStatus::read_failed;
    result.error = errno;
    return result;
  }
  result.needs = measured->length();

  // The same room rules as poke_vek's: within the room, and on no other entry's records.
  const Intrusion intrusion =
      entry_reaching_into(vek, head.header, block.table(), place.offset, place.file_size);
  if (intrusion.read_failed) {
    result.status = PutStatus::unlocated;
    result.located = LocateStatus::read_failed;
    result.error = errno;
    return result;
  }
  const bool fits = place.fits(result.needs) && !intrusion.entry;
  if (!fits && mode == PutMode::in_place) {
    result.status = intrusion.entry ? PutStatus::overlapped : PutStatus::no_room;
    result.other = intrusion.entry.value_or(0);
    result.room = intrusion.entry ? 0 : place.room();
    return result;
  }
  // Unshared, the entry is stored apart whenever another slot names its place; otherwise the
  // new image shows through every slot of the place, in place and grown alike.
  std::vector<std::uint16_t> sharing = slots_naming(block.table(), place.offset);
  const bool apart = mode == PutMode::grow_unshared && sharing.size() > 1;
  const bool in_place = fits && !apart;
  Put put(vek, raw, image, *measured, result);
  put.old_size = *old_size;
  put.offset = place.offset;
  // In place, the copy lies past both the old end and the end of the write in place.
  const std::uint64_t in_place_end = std::max(*old_size, place.offset + result.needs);
  result.copy_at = in_place ? in_place_end : *old_size;
  put.final_size = in_place ? in_place_end : *old_size + result.needs;
  if (result.copy_at > SLOT_LIMIT) {
    result.status = PutStatus::out_of_reach;
    return result;
  }
  put.slots = apart ? std::vector<std::uint16_t>{index} : std::move(sharing);
  return in_place ? put.in_place() : put.grow();
}

}  // namespace vek
