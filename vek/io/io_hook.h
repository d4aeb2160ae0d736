// Points in the I/O layer at which a test can act on the files as another program would, to
// make a race with the run certain, and steps a test can make fail, to try every failure of a
// write protocol without a preloaded library. The programs never set a hook.
#pragma once

namespace vek {

/// Where a run stands when the hook is called.
enum class IoPoint {
  window_shown,           ///< a window on a file has just been shown
  before_gathered_write,  ///< a gathered write is about to be made
};

/// A test's action at a point of the run.
using IoHook = void (*)(IoPoint point);

/// For tests: calls `hook` at every point from now on; nullptr removes it.
void set_io_hook(IoHook hook);

/// Called by the I/O layer at each point.
void reach(IoPoint point);

/// A step of the I/O layer that a test can make fail, as a failing disk would.
enum class IoStep {
  read,      ///< a read of a file, or a window mapped on one
  write,     ///< a write, plain or gathered
  sync,      ///< a flush to the disk
  truncate,  ///< a cut or an extension to a length
  reserve,   ///< disk space taken for a length
};

/// A test's choice at a step: true makes the step fail with the errno the hook sets.
using IoFault = bool (*)(IoStep step);

/// For tests: asks `fault` before every step from now on; nullptr removes it.
void set_io_fault(IoFault fault);

/// Called by the I/O layer before each step: true when the step is to fail, errno set.
bool step_fails(IoStep step);

}  // namespace vek
