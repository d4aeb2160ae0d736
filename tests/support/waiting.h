// Waiting in tests for what can be seen of another program or thread: its locks in /proc/locks,
// the system call it is in, its state. Never for time to pass.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vek::test {

/// Looks at `ready` until it holds, for `limit` at most (a hung program's bound, far beyond
/// any wait that succeeds); gives whether it held.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

/// The locks /proc/locks lists on one file: those held, and those waited for.
struct FileLocks {
  int held = 0;
  int waiting = 0;
};
/// The locks on the file that `file` (as stat() gave it) describes.
FileLocks locks_on(const struct stat& file);
/// stat() of `path`; aborts the test's process when there is nothing there.
struct stat stat_of(const char* path);

/// The number of the system call that thread `tid` of process `pid` is in, as
/// /proc/PID/task/TID/syscall tells it; -1 while it runs outside one, nothing when it is gone.
std::optional<long> system_call_of(pid_t pid, pid_t tid);

/// The state letter of process `pid` in /proc/PID/stat (R, S, D, T, t, Z, ...); nothing when
/// it is gone.
std::optional<char> state_of(pid_t pid);

}  // namespace vek::test
