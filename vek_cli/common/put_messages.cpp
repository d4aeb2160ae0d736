/*
 * Puts the result of a failed write of one entry or of a batch into words, giving the cause and
 * the state the file was left in. Both kinds first ask one shared function whether the old bytes
 * still stand, and word the remaining states themselves. The texts are built from the result's
 * fields alone; the file is not looked at again.
 */
#include "vek_cli/common/put_messages.h"

#include <cerrno>

#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

namespace {

std::string at(std::uint64_t offset) {
  return "offset " + std::to_string(offset);
}

// What a put that failed part way left, in words; every state keeps each slot on a whole image.
std::string leftover(const vek::PutResult& result, const std::string& entry) {
  // This answers for `nothing` and `tail`, so the switch below returns an empty string for them
  // only to name every state.
  if (std::optional<std::string> kept =
          old_bytes_kept(result.left, result.flush_failed, result.copy_at, "put")) {
    return *kept;
  }
  switch (result.left) {
    case vek::Leftover::nothing:
    case vek::Leftover::tail:
      return {};
    case vek::Leftover::moved:
      return entry + " could not be written in place; its new image is at " + at(result.copy_at) +
             ", at the end of the file, and its slot names it there";
    case vek::Leftover::maybe_moved:
      return entry + " names its old image in place or its new one at " + at(result.copy_at) +
             ", at the end of the file";
    case vek::Leftover::copies:
      return entry + "'s new image is in place and at " + at(result.copy_at) +
             ", at the end of the file; its slot names one of them";
    case vek::Leftover::untrimmed:
      return entry + " is written, but the copy at " + at(result.copy_at) +
             ", at the end of the file, could not be cut off";
  }
  return {};
}

}  // namespace

// No value means the old bytes cannot be vouched for, and the caller must describe the state
// itself. `run` is the noun put into the sentence, as in "before the put".
std::optional<std::string> old_bytes_kept(vek::Leftover left, bool flush_failed,
                                          std::uint64_t copies_at, const std::string& run) {
  // After a failed flush only what the file reads as is known, not what reached the disk.
  const std::string unknown =
      flush_failed ? "; a flush failed, so what the disk holds is not known" : "";
  if (left == vek::Leftover::nothing) {
    return flush_failed ? "the file reads as it did before the " + run + unknown
                        : "the file is unchanged";
  }
  // With copies_at 4096 and no failed flush: "the file's bytes are unchanged, but what was written
  // past its old end, from offset 4096, could not be cut off".
  if (left == vek::Leftover::tail) {
    return std::string(flush_failed ? "the file reads as it did"
                                    : "the file's bytes are unchanged") +
           ", but what was written past its old end, from " + at(copies_at) +
           ", could not be cut off" + unknown;
  }
  return std::nullopt;
}

std::string batch_leftover(const vek::BatchResult& result, const std::string& run,
                           const std::string& again) {
  if (std::optional<std::string> kept =
          old_bytes_kept(result.left, result.flush_failed, result.copies_at, run)) {
    return *kept;
  }
  // `again` tells how to finish the run. It is added where entries may still name copies at the
  // end of the file, and left out for `untrimmed`, where every entry is already written.
  const std::string finish = "; " + again;
  switch (result.left) {
    case vek::Leftover::nothing:
    case vek::Leftover::tail:
      return {};
    case vek::Leftover::moved:
      return "every changed entry names its new image, at the end of the file from " +
             at(result.copies_at) + finish;
    case vek::Leftover::maybe_moved:
      return "each changed entry names its old image in place or its new one at the end of the "
             "file" +
             finish;
    case vek::Leftover::copies:
      return "each changed entry names its new image, in place or at the end of the file" + finish;
    case vek::Leftover::untrimmed:
      return "every entry is written, but the copies at the end of the file, from " +
             at(result.copies_at) + ", could not be cut off";
  }
  return {};
}

std::string put_failure(const vek::PutResult& result, std::uint16_t index) {
  const std::string entry = "entry " + std::to_string(index);
  // system_error() takes no argument, so the saved error goes into errno just before the call. An
  // error of 0 has no system text, and the cause is then worded as an unreadable image.
  errno = result.error;
  const std::string cause = result.error != 0 ? system_error() : "the image cannot be read";
  switch (result.status) {
    case vek::PutStatus::done:
      return {};
    // An entry 3 that needs 900 bytes and has 800 gives "entry 3 needs 900 bytes and has 800",
    // with the option that gets round it.
    case vek::PutStatus::no_room:
      return entry + " needs " + std::to_string(result.needs) + " bytes and has " +
             std::to_string(result.room) + "; --grow moves it to the end of the file";
    case vek::PutStatus::overlapped:
      return entry + "'s place holds part of the records of entry " + std::to_string(result.other) +
             ", which a write in place would change; --grow moves it to the end of the file";
    case vek::PutStatus::out_of_reach:
      return "cannot put " + entry + ": its new image would start at " + at(result.copy_at) +
             ", past what a slot can name (4 GiB)";
    case vek::PutStatus::unlocated:
      return "cannot reach " + entry + ": " + cause;
    // A failed read also reports what was left, because the result can carry any leftover state
    // whichever side failed.
    case vek::PutStatus::read_failed:
      return "cannot read the image: " + cause + "; " + leftover(result, entry);
    case vek::PutStatus::held_back:
      return "cannot put " + entry +
             ": it was held back before the first write; the file is "
             "unchanged";
    // Leaves the switch for the return below, which also gives a value for a status outside the
    // enumerators.
    case vek::PutStatus::write_failed:
      break;
  }
  return "cannot write: " + cause + "; " + leftover(result, entry);
}

}  // namespace vek_cli
