#include "vek_cli/serve/stop_bell.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vek_cli::serve {

StopBell::StopBell() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopBell::~StopBell() {
  if (fd_ >= 0) ::close(fd_);
}

void StopBell::ring() {
  rung_ = true;
  if (fd_ < 0) return;
  // Never read back: the count stays above zero and the descriptor readable for every poll.
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace vek_cli::serve
