/*
 * Opens and locks a file, turns away foreign formats, then reads the layout. A read that fails
 * leaves its reason in one field of the result, and the status is EXIT_DONE only when the layout
 * was read whole. open_vek prints a failure or a refusal but leaves `broken` for its caller to
 * report.
 */
#include "vek_cli/common/vek_input.h"

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/signature.h"

namespace vek_cli {

vek::LockWaitNotice wait_notice(const std::string& name) {
  // The name is captured by value, so the notice may outlive the caller's string.
  return [name] { fail(name, "waiting for another program to finish with it"); };
}

VekInput read_vek(const std::string& name, vek::LockKind kind, const vek::LockWaitNotice& notice,
                  std::chrono::milliseconds quiet, const vek::LockGiveUp& give_up) {
  VekInput input;
  input.name = name;
  // Failed until the layout proves whole: each early return below then only has to fill in its
  // reason.
  input.status = EXIT_FAILED;
  vek::LockedFile locked = vek::open_locked(name.c_str(), kind, notice, quiet, give_up);
  if (locked.status == vek::LockStatus::given_up) {
    input.lock_given_up = true;
    return input;
  }
  if (!locked.file.is_open()) {
    input.failure = (locked.lock_refused ? "cannot lock: " : "") + system_error();
    return input;
  }
  input.file = std::move(locked.file);
  // A file in a common format is no VEK file whatever its first 12 bytes would say.
  input.refusal = foreign_format_refusal(input.file);
  if (!input.refusal.empty()) return input;
  vek::LayoutRead read = vek::read_layout(input.file);
  switch (read.status) {
    case vek::LayoutStatus::ok:
      input.layout = std::move(read.layout);
      input.status = EXIT_DONE;
      return input;
    case vek::LayoutStatus::read_failed:
      input.failure = "cannot read: " + system_error();
      return input;
    case vek::LayoutStatus::broken:
      break;
  }
  input.broken = read.problem;
  return input;
}

VekInput open_vek(const std::string& name, vek::LockKind kind) {
  VekInput input = read_vek(name, kind, wait_notice(name));
  if (!input.failure.empty()) fail(name, input.failure);
  if (!input.refusal.empty()) fail(name, input.refusal);
  return input;
}

}  // namespace vek_cli
