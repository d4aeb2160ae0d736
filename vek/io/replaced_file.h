// The file that a new one, written beside it, replaces by a rename: found through symbolic
// links, refused when it has other names, locked across the rename, and copied for the owner,
// group and permissions the new file takes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vek/io/file.h"
#include "vek/io/lock.h"

namespace vek {

/// The name a new file for `path` is to take: `path` itself, or, when it is a symbolic link,
/// the name the link leads to (through any further links), so that the link keeps working and
/// its target is what is replaced. No value when a link cannot be read or the links go round
/// in circles; errno says why.
std::optional<std::string> follow_links(const std::string& path);

/// How many names (hard links) the file at `path` has: 0 when there is none there, 1 for a
/// file a rename can replace without parting it from other names. No value when the system
/// cannot tell; errno says why.
std::optional<std::uint64_t> names_of(const std::string& path);

/// How taking hold of the file to replace ended.
enum class HoldStatus {
  held,    ///< locked (or on a file system without locks), or there is no file to replace
  linked,  ///< the file has other names: `names` of them in all
  failed,  ///< the system refused; errno says why
};

/// The file at a name, held for the time it is replaced: nobody else of ours writes it
/// meanwhile, and writers waiting for it find the new file when they get it.
class ReplacedFile {
 public:
  /// Opens and locks the file at `path`, if there is one: exclusively where it can be opened
  /// for writing, else shared, which keeps writers out as well.
  HoldStatus hold(const std::string& path, const LockWaitNotice& notice);
  /// The names the file had when held, for `linked`.
  std::uint64_t names() const { return names_; }
  /// Gives `file` the owner and group (where the process may) and then the permissions of the
  /// held file, or, when there was none, the permissions a new file gets (0666 less the umask).
  bool give_attributes_to(File& file) const;

 private:
  File held_;
  bool found_ = false;  // a file was there, whether or not it could be opened and locked
  std::uint64_t names_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t mode_ = 0;
};

}  // namespace vek
