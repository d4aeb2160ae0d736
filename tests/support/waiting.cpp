#include "support/waiting.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vek::test {

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    // A pause between looks, so that the looking does not take the processor from what it
    // waits for; how long it lasts decides nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FileLocks locks_on(const struct stat& file) {
  // "1: OFDLCK ADVISORY  READ  -1 08:01:1234 0 EOF", a waiter's with "->" after the number.
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(file.st_dev), ::minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  FileLocks found;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    bool waiter = false, ours = false;
    for (std::string word; words >> word;) {
      waiter = waiter || word == "->";
      ours = ours || word == id;
    }
    if (ours) ++(waiter ? found.waiting : found.held);
  }
  return found;
}

struct stat stat_of(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) std::abort();
  return st;
}

std::optional<long> system_call_of(pid_t pid, pid_t tid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long number = 0;
  if (!(call >> number)) {
    // "running" while it runs in user space
    return call.is_open() ? std::optional<long>(-1) : std::nullopt;
  }
  return number;
}

std::optional<char> state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "PID (NAME) S ...": the name may hold spaces and parentheses, the state follows the last.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  return text[close + 2];
}

}  // namespace vek::test
