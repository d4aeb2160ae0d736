// Points in the I/O layer at which a test can act on the files as another program would,
// to make a race with the run certain. The programs never set a hook.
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

}  // namespace vek
