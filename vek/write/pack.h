// Making a new VEK file from images: written beside its name, flushed, then renamed into place,
// so that the file of that name is always either the old one or the whole new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/io/lock.h"

namespace vek {

/// The header of the file to make: the dimensions and the uninterpreted bytes 0-3 and 10-11.
struct PackHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  HeaderPad pad{};
};

/// Gives the image of each entry in turn.
class PackSource {
 public:
  virtual ~PackSource() = default;
  /// Writes the RAW image of entry `index` into `raw`, an empty file; false when it cannot,
  /// the source keeping what went wrong for the message.
  virtual bool import(std::size_t index, File& raw) = 0;
};

/// How making the file ended.
enum class PackStatus {
  done,
  too_many,        ///< more than MAX_ENTRIES entries
  bad_share,       ///< `entry` shares the place of an entry that does not come before it
  import_failed,   ///< the source could not give the image of `entry`
  differs,         ///< `entry` shares the place of `shared` but its image differs
  out_of_reach,    ///< `entry` would start beyond what a 32-bit slot can name
  scratch_failed,  ///< the system failed to make or empty a scratch file for the images
  linked,          ///< OUT has other names (hard links), `names` in all, which a new file
                   ///< would part from it
  read_failed,     ///< the system failed to read an image or the new file back
  write_failed,    ///< the system failed to write, flush or rename the new file
  unsynced,        ///< the new file is in place, but its directory could not be flushed
};

/// The outcome, with what a message needs.
struct PackResult {
  PackStatus status = PackStatus::done;
  std::size_t entry = 0;    ///< the entry at fault
  std::size_t shared = 0;   ///< for differs: the entry whose place it shares
  int error = 0;            ///< errno of the failed call, 0 when none applies
  std::uint64_t names = 0;  ///< for linked: the names OUT has
};

/// Writes the file `out`: the header, the table, then the canonical records of each entry in
/// index order. An entry whose `shares` names an earlier entry gets that entry's offset, once
/// its image is found equal. On failure `out` is as it was and no file is left beside it.
/// The new file is written beside `out` readable by its owner alone, and replaces it at one
/// stroke while the old file is locked, taking its owner, group and permissions. An `out` that
/// is a symbolic link is followed: its target is replaced. An `out` with other names is refused
/// before anything is written. `notice` is called once after a second of waiting for the lock.
PackResult pack_file(const std::string& out, const PackHeader& header,
                     const std::vector<std::optional<std::size_t>>& shares, PackSource& source,
                     const LockWaitNotice& notice = {});

}  // namespace vek
