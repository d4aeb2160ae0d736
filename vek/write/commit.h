// The commit protocol: new images written into a VEK file so that no failure and no crash leaves
// it half written. Every write that changes entries of an existing file takes it (vek put, the
// server's save, vek import): a put is a batch of one. At every instant each slot names a
// complete image, its old one or its new one, and nothing changes outside the changed entries'
// places, their slots and past the old end.
#pragma once

#include <cstdint>
#include <vector>

#include "vek/io/file.h"

namespace vek {

/// How a put or a batch ended.
enum class PutStatus {
  done,
  unlocated,     ///< a put's entry could not be reached: PutResult::located says why
  no_room,       ///< a put's encoding is longer than the room and the mode is in_place
  overlapped,    ///< another entry's records run into a put's place (PutResult::other), so
                 ///< nothing can be written there, and the mode is in_place
  out_of_reach,  ///< the new image would start beyond what a 32-bit slot can name
  read_failed,   ///< the system failed to read the RAW image
  write_failed,  ///< the system failed to write, flush or cut the VEK file
  held_back,     ///< the commit's watch refused it before the first write: the file is untouched
};

/// What a failed write left behind; each state keeps every slot on a complete image.
enum class Leftover {
  nothing,      ///< the file is byte for byte as it was
  tail,         ///< the old bytes are all as they were, but the file keeps bytes past its old end
  moved,        ///< the changed slots name the new images at their copies, past the old end
  maybe_moved,  ///< a changed slot may name its new image's copy, the others the old image
  copies,       ///< the new images are both in place and in their copies; a slot may name either
  untrimmed,    ///< the write is complete but the copies past the end could not be cut off
};

/// One place of the file given a new image, and where the slots that are to show it are listed.
/// Kept small, one for each changed place of up to 65535: the slots lie in a list of the batch.
struct BatchChange {
  std::uint64_t length = 0;      ///< bytes of the new encoding
  std::uint64_t source_at = 0;   ///< where the encoding lies in the source file
  std::uint64_t copy_at = 0;     ///< set by the commit: where its copy past the old end is written
  std::uint32_t offset = 0;      ///< the place the slots name now
  std::uint32_t slots_at = 0;    ///< where its slots start in the batch's list of slots
  std::uint16_t slot_count = 0;  ///< how many slots of that list are its
  std::uint16_t source = 0;      ///< which of the source files holds the encoding
  bool in_place = false;         ///< written over the old place (it fits its room), else grown
};

/// The outcome of a commit.
struct BatchResult {
  PutStatus status = PutStatus::done;  ///< done, out_of_reach, read_failed or write_failed
  /// What a failure left; each state keeps every slot on a complete image. `moved`: every
  /// changed slot names its copy at the end of the file.
  Leftover left = Leftover::nothing;
  std::uint64_t copies_at = 0;  ///< where the copies past the old end start
  /// A flush of the file failed: what it reads as is known, not what reached the disk.
  bool flush_failed = false;
  int error = 0;  ///< errno of the failed call, 0 when none applies
};

/// Writes the new encoding of a change, where the commit says.
class ChangeWriter {
 public:
  virtual ~ChangeWriter() = default;
  /// Writes the encoding of `change` into `vek` from `at`, without flushing: done, read_failed
  /// when the image could not be read, or write_failed (errno says why).
  virtual PutStatus write(const BatchChange& change, File& vek, std::uint64_t at) = 0;
  /// The file that holds `change`'s encoding at its `source_at`, when there is one, so that it
  /// can be read without a copy; null when write() makes it.
  virtual const File* source_of(const BatchChange& change) const {
    (void)change;
    return nullptr;
  }
  /// How many changes may be written at once, each on a thread of its own: more than 1 only
  /// for a writer whose writes share nothing but the VEK file.
  virtual unsigned parallel_writes() const { return 1; }
};

/// Told of a commit's changes before its first write, so that what they replace can be kept
/// first (an undo).
class CommitWatch {
 public:
  virtual ~CommitWatch() = default;
  /// Called once, before anything is written to `vek`, with the changes, their slots and the
  /// writer of their encodings (which may write them elsewhere too): false holds the commit
  /// back, the file untouched.
  virtual bool before_first_write(File& vek, const std::vector<BatchChange>& changes,
                                  const std::vector<std::uint16_t>& slots,
                                  ChangeWriter& writer) = 0;
};

/// Writes the encodings of `changes` into the VEK file whose length is `old_size`, in five
/// phases with one flush each: every copy past the end; every slot pointed at its copy; every
/// entry in place written over its place; the slots of those pointed back; the copies of those
/// cut off. A run killed anywhere leaves each entry its old or its new image. Fails with
/// out_of_reach, before writing, when a copy would start beyond what a slot can name. Each
/// change's slots are `slot_count` of `slots` from `slots_at`; `writer` writes its encoding,
/// the changes of a phase on as many threads as it allows. `watch`, when given, is told before
/// the first write and may hold the commit back.
BatchResult commit_changes(File& vek, std::uint64_t old_size, std::vector<BatchChange>& changes,
                           const std::vector<std::uint16_t>& slots, ChangeWriter& writer,
                           CommitWatch* watch = nullptr);

}  // namespace vek
