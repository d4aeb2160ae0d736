// Putting an image into an entry so that no failure and no crash leaves the file half written:
// a batch of one for the commit protocol, the image encoded as it is written.
#pragma once

#include <cstdint>

#include "vek/entry.h"
#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek/write/commit.h"

namespace vek {

/// What a put may do with an encoding longer than the entry's room.
enum class PutMode {
  in_place,  ///< refuse it
  grow,      ///< store it at the end of the file and point every slot of the entry's place there
  /// store it apart at the end of the file, with this entry's slot alone pointed there, when
  /// other slots share its place; otherwise as grow
  grow_unshared,
};

/// The outcome of a put, with what a message needs.
struct PutResult {
  PutStatus status = PutStatus::done;
  LocateStatus located = LocateStatus::found;
  Leftover left = Leftover::nothing;
  std::uint64_t needs = 0;    ///< bytes of the new encoding
  std::uint64_t room = 0;     ///< for no_room: bytes the entry has
  std::uint64_t offset = 0;   ///< where the entry is stored (afterwards, for a grown one)
  std::uint64_t copy_at = 0;  ///< where the copy past the old end starts
  std::uint16_t other = 0;    ///< for overlapped: the entry whose records run into the place
  int error = 0;              ///< errno of the failed call, 0 when none applies
  /// A flush of the file failed: the state left is what the file reads as, and the disk may
  /// hold other bytes (the system may drop the pages whose write failed).
  bool flush_failed = false;
};

/// Encodes the image at the start of `raw` (a file that can be read more than once) into entry
/// `index` of the VEK file, whose `layout` was read with the file locked as it is still. In
/// place when the encoding fits the entry's room and no other entry's records run into its
/// place (the bytes poke_vek writes); else, in a grow mode, at the end of the file with the
/// slots of the entry's place (or, grow_unshared, this entry's slot alone) rewritten. The new
/// image is first written past the end of the file and the slots pointed at it, so that the
/// entry's place can be rewritten safely. `watch`, when given, is told before the first write
/// (see commit_changes).
PutResult put_entry(File& vek, const Layout& layout, std::uint16_t index, File& raw, PutMode mode,
                    CommitWatch* watch = nullptr);

}  // namespace vek
