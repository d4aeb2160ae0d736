// Running one piece of work on several threads at once.
#pragma once

#include <functional>

namespace vek_cli {

/// Runs `worker` on `jobs` threads at once, the calling thread among them, and waits for all;
/// on fewer when the system cannot start more. Each worker takes its own share of the work.
void run_on_threads(unsigned jobs, const std::function<void()>& worker);

/// The default number of jobs: the processors this process may run on.
unsigned processor_count();

}  // namespace vek_cli
