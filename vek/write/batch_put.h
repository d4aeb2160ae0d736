// Putting many new images into a VEK file in one run, with the promise of a single put for the
// whole batch: at every instant each slot names a complete image, its old one or its new one,
// and nothing changes outside the changed entries' places, their slots and past the old end.
#pragma once

#include <cstdint>
#include <vector>

#include "vek/io/file.h"
#include "vek/write/put.h"

namespace vek {

/// One place of the file given a new image, and where the slots that are to show it are listed.
/// Kept small, one for each changed place of up to 65535: the slots lie in a list of the batch.
struct BatchChange {
  std::uint64_t length = 0;      ///< bytes of the new encoding
  std::uint64_t source_at = 0;   ///< where the encoding lies in the source file
  std::uint64_t copy_at = 0;     ///< set by put_batch: where its copy past the old end is written
  std::uint32_t offset = 0;      ///< the place the slots name now
  std::uint32_t slots_at = 0;    ///< where its slots start in the batch's list of slots
  std::uint16_t slot_count = 0;  ///< how many slots of that list are its
  bool in_place = false;         ///< written over the old place (it fits its room), else grown
};

/// The outcome of a batch.
struct BatchResult {
  PutStatus status = PutStatus::done;  ///< done, out_of_reach or write_failed
  /// What a failure left; each state keeps every slot on a complete image. `moved`: every
  /// changed slot names its copy at the end of the file.
  Leftover left = Leftover::nothing;
  std::uint64_t copies_at = 0;  ///< where the copies past the old end start
  /// A flush of the file failed: what it reads as is known, not what reached the disk.
  bool flush_failed = false;
  int error = 0;  ///< errno of the failed call, 0 when none applies
};

/// Writes the encodings of `changes` (read from `source`, such as a scratch file) into the VEK
/// file whose length is `old_size`, in five phases with one flush each: every copy past the
/// end; every slot pointed at its copy; every entry in place written over its place; the slots
/// of those pointed back; the copies of those cut off. A run killed anywhere leaves each entry
/// its old or its new image. Fails with out_of_reach, before writing, when a copy would start
/// beyond what a slot can name. Each change's slots are `slot_count` of `slots` from `slots_at`.
BatchResult put_batch(File& vek, std::uint64_t old_size, const File& source,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots);

}  // namespace vek
