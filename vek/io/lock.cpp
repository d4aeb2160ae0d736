#include "vek/io/lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

namespace vek {

namespace {

// How often a lock is tried while it is waited for quietly.
constexpr std::chrono::milliseconds RETRY_EVERY{5};

struct flock whole_file(LockKind kind) {
  struct flock lock {};
  lock.l_type = kind == LockKind::shared ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

LockStatus status_of_refusal() {
  return errno == ENOLCK || errno == EINVAL ? LockStatus::unsupported : LockStatus::failed;
}

// One attempt without waiting: no value when another open file holds a lock in the way.
std::optional<LockStatus> try_lock(int fd, LockKind kind) {
  struct flock lock = whole_file(kind);
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return std::nullopt;
    return status_of_refusal();
  }
  return LockStatus::held;
}

LockStatus wait_for_lock(int fd, LockKind kind) {
  struct flock lock = whole_file(kind);
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return status_of_refusal();
  }
  return LockStatus::held;
}

bool names_same_file(const char* name, const File& file) {
  struct stat by_name {};
  struct stat opened {};
  if (::stat(name, &by_name) != 0 || ::fstat(file.descriptor(), &opened) != 0) return false;
  return by_name.st_dev == opened.st_dev && by_name.st_ino == opened.st_ino;
}

}  // namespace

LockStatus lock_whole_file(const File& file, LockKind kind, const LockWaitNotice& notice,
                           std::chrono::milliseconds quiet, const LockGiveUp& give_up) {
  // Tried quietly first (for a second), so that a short wait goes unmentioned; then told once
  // and waited for without polling. A bounded wait ends where the quiet one does.
  const auto give_up_quiet = std::chrono::steady_clock::now() + quiet;
  for (;;) {
    if (const std::optional<LockStatus> status = try_lock(file.descriptor(), kind)) return *status;
    if (give_up && give_up()) return LockStatus::given_up;
    if (std::chrono::steady_clock::now() >= give_up_quiet) break;
    std::this_thread::sleep_for(RETRY_EVERY);
  }
  if (give_up) return LockStatus::given_up;
  if (notice) notice();
  return wait_for_lock(file.descriptor(), kind);
}

LockedFile open_locked(const char* name, LockKind kind, const LockWaitNotice& notice,
                       std::chrono::milliseconds quiet, const LockGiveUp& give_up) {
  bool told = false;
  const LockWaitNotice tell_once = [&] {
    if (!told && notice) notice();
    told = true;
  };
  for (;;) {
    LockedFile locked;
    locked.file =
        kind == LockKind::shared ? File::open_for_reading(name) : File::open_for_update(name);
    if (!locked.file.is_open()) return locked;
    locked.status = lock_whole_file(locked.file, kind, tell_once, quiet, give_up);
    if (locked.status == LockStatus::given_up) {
      locked.file.close();
      return locked;
    }
    if (locked.status == LockStatus::failed) {
      const int error = errno;
      locked.file.close();
      locked.lock_refused = true;
      errno = error;
      return locked;
    }
    // A file that was renamed over while we waited is no longer the one the name stands for;
    // its successor is locked instead. Unlocked (unsupported) files are taken as they are.
    if (locked.status == LockStatus::unsupported || names_same_file(name, locked.file)) {
      return locked;
    }
  }
}

}  // namespace vek
