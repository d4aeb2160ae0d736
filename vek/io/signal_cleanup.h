// Temporary files removed when the run is ended by a signal from outside: Ctrl-C (SIGINT),
// SIGTERM, a closed terminal (SIGHUP) or a closed pipe (SIGPIPE). Without this, a run ended
// that way leaves behind every file it had not yet renamed into place.
#pragma once

#include <sys/types.h>

#include <string>

namespace vek {

/// A new file whose name is on the list of those removed should one of those signals end the
/// run, for as long as the object lists it. The first file made installs the handlers, which
/// remove every file listed and then end the run by the same signal, with its usual status. A
/// signal the program was started ignoring stays ignored, and one it handles stays its own.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  ~RemovedOnSignal() { release(); }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  /// Takes over the other's name, which the other no longer lists.
  RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(other.slot_), name_(other.name_) {
    other.slot_ = nullptr;
    other.name_ = nullptr;
  }

  /// Creates the file `path` with permission bits `mode` (before the umask), never opening
  /// anything already there, and lists it in place of any name listed before. Gives the
  /// descriptor, open for reading and writing, or -1 with errno set (EINTR once a signal is
  /// ending the run).
  int create(const std::string& path, mode_t mode);
  /// Takes the name off the list: its file has been renamed or removed.
  void release();

 private:
  void* slot_ = nullptr;
  char* name_ = nullptr;  // the copy of the name the slot points to
};

}  // namespace vek
