// Running one piece of work on several threads at once: the import's and export's pictures,
// the copies of a commit.
#pragma once

#include <functional>

namespace vek {

/// Runs `worker` on `jobs` threads at once, the calling thread among them, and waits for all;
/// on fewer when the system cannot start more. Each worker takes its own share of the work.
void run_on_threads(unsigned jobs, const std::function<void()>& worker);

}  // namespace vek
