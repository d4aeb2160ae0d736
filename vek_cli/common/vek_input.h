// Opening the VEK file a command reads or changes, locked, with its header and table.
#pragma once

#include <chrono>
#include <string>

#include "vek/io/file.h"
#include "vek/io/lock.h"
#include "vek/survey.h"

namespace vek_cli {

/// A VEK file open and locked, and its layout.
struct VekInput {
  std::string name;
  vek::File file;
  vek::Layout layout;
  /// EXIT_DONE when the file is open and its header and table whole; otherwise EXIT_FAILED.
  int status = 0;
  /// Why the header or the table is broken, not yet reported; empty when they are whole or
  /// the failure was of the system.
  std::string broken;
  /// Why the file could not be opened, locked or read (`cannot read: ...`), after its name.
  std::string failure;
  /// Why the file is not taken for a VEK file (it starts like a PNG, a ZIP archive, ...),
  /// after its name; nothing of it is read further.
  std::string refusal;
  /// True when a bounded wait for the lock was given up: nothing is open or read.
  bool lock_given_up = false;
};

/// What a vek command says, once, after it has waited a second for another program's lock.
vek::LockWaitNotice wait_notice(const std::string& name);

/// Opens `name`, locks it and reads its header and table as open_vek does, reporting nothing;
/// `give_up` bounds the wait for the lock to `quiet`, as vek::open_locked() has it.
VekInput read_vek(const std::string& name, vek::LockKind kind, const vek::LockWaitNotice& notice,
                  std::chrono::milliseconds quiet = vek::QUIET_LOCK_WAIT,
                  const vek::LockGiveUp& give_up = {});

/// Opens `name`, locks it and reads its header and table, reporting a failure of the system
/// or a file in another format.
/// A command that reads takes the shared lock (for reading); one that writes the exclusive lock
/// (opened for update), held until the file is closed. Where the file system keeps no locks
/// the file is read unlocked.
VekInput open_vek(const std::string& name, vek::LockKind kind = vek::LockKind::shared);

}  // namespace vek_cli
