#include "vek/threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace vek {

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

}  // namespace vek
