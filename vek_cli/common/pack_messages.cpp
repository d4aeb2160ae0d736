/*
 * Maps each way a pack can end to one message, empty when it is done. Problems with the images or
 * their list begin with the manifest's path, problems with the file being made with the output's.
 * Statuses that come from a failed system call take their reason from the error number kept in the
 * result.
 */
#include "vek_cli/common/pack_messages.h"

#include <cerrno>
#include <filesystem>

#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

std::string pack_failure(const vek::PackResult& result, const std::string& manifest_path,
                         const std::string& out, const std::string& import_problem) {
  const std::string entry = "entry " + std::to_string(result.entry);
  // system_error() reads errno, which later calls may have changed since the pack failed, so the
  // saved number is put back before a message is built.
  errno = result.error;
  switch (result.status) {
    case vek::PackStatus::done:
      return {};
    case vek::PackStatus::too_many:
      return manifest_path + ": more than " + std::to_string(vek::MAX_ENTRIES) + " entries";
    case vek::PackStatus::bad_share:
      return manifest_path + ": " + entry + ": \"shares\" must name an entry before it";
    case vek::PackStatus::import_failed:
      return manifest_path + ": " + entry + ": " + import_problem;
    case vek::PackStatus::differs:
      return manifest_path + ": " + entry + " shares entry " + std::to_string(result.shared) +
             "'s place but its image differs; drop \"shares\" to store "
             "it apart";
    case vek::PackStatus::out_of_reach:
      return manifest_path + ": " + entry + " would start past 4 GiB, beyond what a slot can name";
    case vek::PackStatus::scratch_failed:
      return out + ": cannot use a scratch file in /tmp for the images: " + system_error() +
             "; the file is unchanged";
    case vek::PackStatus::linked:
      return out + ": the file has other names (hard links, " + std::to_string(result.names) +
             " in all), which a new file would part from it; nothing is "
             "written";
    case vek::PackStatus::read_failed:
      return out + ": cannot read back what was written: " + system_error() +
             "; the file is unchanged";
    // Unlike the failures around it, this one comes after the file was written, so the message
    // does not call it unchanged.
    case vek::PackStatus::unsynced:
      return out + ": written, but its directory could not be flushed: " + system_error();
    case vek::PackStatus::write_failed:
      // The new file is made beside OUT's name: no such file means no such directory.
      if (result.error == ENOENT) {
        // For `maps/game.vek` this is `maps`; a bare `game.vek` has an empty parent, shown as `.`.
        const std::string directory = std::filesystem::path(out).parent_path().string();
        return out + ": the directory " + (directory.empty() ? "." : directory) + " does not exist";
      }
      break;
  }
  // Reached by a write failure with any error but ENOENT.
  return out + ": cannot write: " + system_error() + "; the file is unchanged";
}

}  // namespace vek_cli
