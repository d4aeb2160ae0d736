/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware's
 * count, and to 1 when that is unknown.
 */
#include "vek_cli/common/threads.h"

#include <sched.h>

#include <thread>

namespace vek_cli {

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
