#include "vek_cli/common/threads.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

namespace vek_cli {

void run_on_threads(unsigned jobs, const std::function<void()>& worker) {
  std::vector<std::jthread> others;
  for (unsigned i = 1; i < jobs; ++i) {
    try {
      others.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the threads started, and this one, do all the work
    }
  }
  worker();
}

unsigned processor_count() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? known : 1;
}

}  // namespace vek_cli
