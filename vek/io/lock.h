// Advisory locks that keep our programs apart on one VEK file: any number of readers, or one
// writer. They are open file description locks, so they belong to the open file, not to the
// process, and keep threads of one program apart as well. Programs that take no lock (other
// editors) are not kept out.
#pragma once

#include <chrono>
#include <functional>

#include "vek/io/file.h"

namespace vek {

/// A lock that readers share, or the one a writer holds alone.
enum class LockKind { shared, exclusive };

/// How an attempt to lock a file ended.
enum class LockStatus {
  held,         ///< the lock is held until the file is closed
  unsupported,  ///< the file system keeps no locks (ENOLCK, EINVAL): the run goes on unlocked
  failed,       ///< the system refused for another reason; errno says why
  given_up,     ///< another program held a lock in the way for as long as the wait was bounded
};

/// Called once, after a second of waiting for another program's lock.
using LockWaitNotice = std::function<void()>;

/// Asked between tries while a bounded wait goes on: true ends it at once.
using LockGiveUp = std::function<bool()>;

/// How long a lock is waited for quietly, before the wait is told: a short one goes unmentioned.
inline constexpr std::chrono::milliseconds QUIET_LOCK_WAIT{1000};

/// Locks the whole of `file`, waiting as long as another program holds a lock that conflicts,
/// and calls `notice` once `quiet` has passed without it (tests shorten or lengthen it).
/// A shared lock needs a file open for reading, an exclusive one a file open for writing.
/// With `give_up`, the wait is bounded: it ends with `given_up`, told to no one, once `quiet`
/// has passed or as soon as `give_up` says so (a server that stops).
LockStatus lock_whole_file(const File& file, LockKind kind, const LockWaitNotice& notice = {},
                           std::chrono::milliseconds quiet = QUIET_LOCK_WAIT,
                           const LockGiveUp& give_up = {});

/// A file opened by name and locked, and how the locking went.
struct LockedFile {
  File file;
  LockStatus status = LockStatus::failed;
  /// For a file that is not open: true when it was opened but could not be locked.
  bool lock_refused = false;
};

/// Opens `name` (for reading when `kind` is shared, for update when exclusive) and locks it.
/// Once the lock is held, checks that the name still names the file that was opened: when
/// another program replaced it meanwhile (a rename over it), opens and locks the new one. The
/// file is not open when opening failed (errno says why) or locking failed.
/// `notice`, `quiet` and `give_up` are as for lock_whole_file(), told once however many files
/// are waited for; a wait given up leaves the file closed with `status` given_up.
LockedFile open_locked(const char* name, LockKind kind, const LockWaitNotice& notice = {},
                       std::chrono::milliseconds quiet = QUIET_LOCK_WAIT,
                       const LockGiveUp& give_up = {});

}  // namespace vek
