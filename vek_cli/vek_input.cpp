/*
 * Opens a file under the requested lock, reads its layout through that same handle, and folds the
 * outcome into one VekInput whose status callers must check first.
 */
#include "vek_cli/vek_input.h"

#include "vek_cli/diagnostics.h"

namespace vek_cli {

vek::LockWaitNotice wait_notice(const std::string& name) {
  // Captured by copy, so the notice can outlive the caller's string.
  return [name] { fail(name, "waiting for another program to finish with it"); };
}

VekInput open_vek(const std::string& name, vek::LockKind kind) {
  VekInput input;
  input.name = name;
  vek::LockedFile locked = vek::open_locked(name.c_str(), kind, wait_notice(name));
  if (!locked.file.is_open()) {
    input.status = fail(name, (locked.lock_refused ? "cannot lock: " : "") + system_error());
    return input;
  }
  input.file = std::move(locked.file);
  vek::LayoutRead read = vek::read_layout(input.file);
  switch (read.status) {
    case vek::LayoutStatus::ok:
      input.layout = std::move(read.layout);
      return input;
    case vek::LayoutStatus::read_failed:
      input.status = fail(name, "cannot read: " + system_error());
      return input;
    case vek::LayoutStatus::broken:
      break;
  }
  // Nothing is printed on this path, and input.file stays open despite the failed status.
  input.status = EXIT_FAILED;
  input.broken = read.problem;
  return input;
}

}  // namespace vek_cli
