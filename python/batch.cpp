// A batch of new pictures committed as `vek import` commits a folder's: each place's encoding
// kept in a scratch file, then every change written by the one commit protocol.
#include <cerrno>
#include <memory>
#include <mutex>

#include "python/open_file.h"
#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek/room.h"
#include "vek/write/batch_put.h"
#include "vek/write/slots.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/folder/export_folder.h"

namespace vek_python {

namespace {

// The scratch files of a batch: the picture being encoded, as RAW bytes, and the encodings
// kept for the commit.
struct Scratch {
  // Holds one picture at a time: each pass of the commit loop writes over it from byte 0.
  vek::File raw = vek::File::open_scratch();
  vek::File encodings = vek::File::open_scratch();
  // Where the next encoding starts in `encodings`. Encodings of 100 and 40 bytes start at 0 and
  // 100 and leave this at 140.
  std::uint64_t encodings_end = 0;
  // Not zeroed: only the rows measured are read.
  std::unique_ptr<vek::MeasuredEncoding> measured =
      std::make_unique_for_overwrite<vek::MeasuredEncoding>();
};

// The failure of a picture that cannot go in place, in the words of `vek put`.
Failure refused_in_place(const std::string& name, const vek::Room& room, std::uint16_t entry,
                         std::uint64_t length) {
  // An overlap is reported ahead of a shortage of room when both hold. The byte counts are filled
  // in for either kind, though raise_failure hands them to the script for no_room alone.
  vek::PutResult result;
  result.status = room.overlapped ? vek::PutStatus::overlapped : vek::PutStatus::no_room;
  result.other = room.overlapped.value_or(0);
  result.needs = length;
  result.room = room.bytes;
  return {.kind = room.overlapped ? FailureKind::overlap : FailureKind::no_room,
          .words = name + ": " + vek_cli::put_failure(result, entry),
          .needs = length,
          .room = room.bytes,
          .entry = entry};
}

}  // namespace

std::optional<Failure> OpenFile::commit(const BatchPictures& pictures, bool grow) {
  // Held to the end, through the reread, so that the layout the changes are planned from is the
  // one they are written against.
  const std::unique_lock hold(mutex_);
  // Asked before the empty check, so that an empty batch on an unusable file still fails, while on
  // a usable one it succeeds without making scratch files.
  if (std::optional<Failure> refused = usable(true)) return refused;
  if (pictures.empty()) return std::nullopt;
  const vek::RawImage image{layout_.header.width, layout_.header.height};
  // Entries that share a place are one change: the place's lowest entry stands for them.
  const std::vector<std::uint16_t> lowest = vek_cli::lowest_sharing(layout_);
  // The values point into `pictures`, which has to stay unchanged until the loop below is done.
  std::map<std::uint16_t, const BatchPictures::value_type*> places;
  for (const BatchPictures::value_type& picture : pictures) {
    const auto [at, added] = places.emplace(lowest[picture.first], &picture);
    // emplace keeps the picture that came first. If entries 2 and 5 share place 2, equal pictures
    // for both become one change, and differing ones fail here, before anything is encoded.
    if (!added && at->second->second != picture.second) {
      return words(FailureKind::value, "entry " + std::to_string(picture.first) + " shares entry " +
                                           std::to_string(at->second->first) +
                                           "'s place, but its picture in the batch differs");
    }
  }
  Scratch scratch;
  if (!scratch.raw.is_open() || !scratch.encodings.is_open()) {
    return system_failure(name_ + ": cannot make a scratch file in /tmp: ", errno);
  }
  const vek::PlacesByOffset by_offset(layout_.offsets);
  std::vector<vek::BatchChange> changes;
  std::vector<std::uint16_t> slots;
  for (const auto& [place, picture] : places) {
    // Messages name the entry the script gave, while the layout is looked up by `place`. A batch
    // with entry 5 alone, sharing place 2, looks up 2 and speaks of 5.
    const std::uint16_t entry = picture->first;
    if (std::string problem = vek::offset_problem(layout_, place); !problem.empty()) {
      return words(FailureKind::broken_entry, "entry " + std::to_string(entry) + ": " + problem);
    }
    const std::vector<std::uint8_t>& pixels = picture->second;
    // The write leaves no promise about the file position, so it is set back to the first byte
    // before measuring.
    if (!scratch.raw.write_at(pixels.data(), pixels.size(), 0) || !scratch.raw.seek(0) ||
        vek::measure_encoding(scratch.raw, image, *scratch.measured) != vek::EncodeStatus::done) {
      return system_failure(name_ + ": cannot use a scratch file in /tmp: ", errno);
    }
    const std::uint64_t length = scratch.measured->length();
    const vek::EntryPlace where = vek::place_of(layout_, place);
    const vek::Intrusion intrusion =
        vek::entry_reaching_into(file_, layout_.header, by_offset, where.offset, layout_.file_size);
    if (intrusion.read_failed) return system_failure(name_ + ": cannot read: ", errno);
    const vek::Room room = vek::room_for(where, intrusion, length);
    // Nothing has been written to the VEK file at this point: without `grow`, one picture that
    // does not fit ends the whole batch with the file untouched.
    if (!room.fits && !grow) return refused_in_place(name_, room, entry, length);
    if (vek::write_encoding(scratch.raw, image, *scratch.measured, scratch.encodings,
                            scratch.encodings_end) != vek::EncodeStatus::done) {
      return system_failure(name_ + ": cannot use a scratch file in /tmp for the encodings: ",
                            errno);
    }
    // Each slot that names this offset is taken, not just the entries in the batch, so that
    // sharers move together. The changes index one flat list: with 3 slots for the first change
    // and 1 for the second, `slots_at` is 0 then 3.
    const std::vector<std::uint16_t> named = vek::slots_naming(layout_.offsets, where.offset);
    changes.push_back({.length = length,
                       .source_at = scratch.encodings_end,
                       .offset = static_cast<std::uint32_t>(where.offset),
                       .slots_at = static_cast<std::uint32_t>(slots.size()),
                       .slot_count = static_cast<std::uint16_t>(named.size()),
                       .in_place = room.fits});
    slots.insert(slots.end(), named.begin(), named.end());
    scratch.encodings_end += length;
  }
  const vek::BatchResult result =
      vek::put_batch(file_, layout_.file_size, scratch.encodings, changes, slots);
  // Done whatever the result, since a write that stopped midway may have changed the table
  // `layout_` was read from. Its own failure is returned only if the commit succeeded; otherwise
  // the commit's failure is the one told.
  const std::optional<Failure> reread = reread_layout();
  if (result.status == vek::PutStatus::done) return reread;
  if (result.status == vek::PutStatus::out_of_reach) {
    return words(FailureKind::value,
                 "the new images would start past what a slot can name (4 GiB); "
                 "the file is unchanged");
  }
  errno = result.error;
  return Failure{.kind = FailureKind::system,
                 .words = name_ + ": cannot write: " + std::strerror(result.error) + "; " +
                          vek_cli::batch_leftover(result, "batch", "run the batch again to finish"),
                 .error = result.error != 0 ? result.error : EIO};
}

}  // namespace vek_python
