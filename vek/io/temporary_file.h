// A new file written under a temporary name beside the one it is to become, then renamed over
// it: the file of that name is always either the old one or the whole new one.
#pragma once

#include <sys/types.h>

#include <string>

#include "vek/io/file.h"
#include "vek/io/signal_cleanup.h"

namespace vek {

/// A file made under a random name in the directory of `target` (`.NAME.RANDOM.tmp`), removed
/// when the object goes unless renamed, and when a signal ends the run (RemovedOnSignal).
class TemporaryFile {
 public:
  /// Creates the file with permission bits `mode` (before the umask), never opening or
  /// following anything already at its name. is_open() says whether that worked; errno says
  /// why not.
  TemporaryFile(const std::string& target, mode_t mode);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  /// Takes over the other's file, which the other no longer removes.
  TemporaryFile(TemporaryFile&& other) noexcept;

  /// True when the file was made and is still open.
  bool is_open() const { return file_.is_open(); }
  /// The open file, for writing it.
  File& file() { return file_; }
  /// The temporary name; empty once renamed.
  const std::string& path() const { return path_; }
  /// Closes the file, which stays under its temporary name; false, with errno set, when the
  /// system reports a failure, such as a write it had deferred.
  bool close() { return file_.close(); }
  /// Closes the file (if still open) and renames it over `target`; from then on it is no longer
  /// removed. False, with errno set, when the close or the rename fails.
  bool rename_to(const std::string& target);

 private:
  std::string path_;
  File file_;
  RemovedOnSignal listed_;
};

}  // namespace vek
