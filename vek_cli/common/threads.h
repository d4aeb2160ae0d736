// Running one piece of work on several threads at once, and how many to run by default.
#pragma once

#include "vek/threads.h"

namespace vek_cli {

using vek::run_on_threads;

/// The default number of jobs: the processors this process may run on.
unsigned processor_count();

}  // namespace vek_cli
