// The server's stop as every wait of the server sees it: a connection waiting for bytes and a
// request waiting for the file's lock give up at once when it rings, instead of at their next
// look or timeout.
#pragma once

#include <atomic>

namespace vek_cli::serve {

/// A descriptor that becomes readable, and stays so, once the stop is asked for.
class StopBell {
 public:
  /// An eventfd; descriptor() is -1 when the system gave none (rung() then still tells).
  StopBell();
  ~StopBell();
  StopBell(const StopBell&) = delete;
  StopBell& operator=(const StopBell&) = delete;

  /// Asks for the stop: every poll on the descriptor wakes.
  void ring();
  /// Whether the stop was asked for.
  bool rung() const { return rung_; }
  /// What to poll (POLLIN) beside what a wait waits for; -1 for none.
  int descriptor() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> rung_ = false;
};

}  // namespace vek_cli::serve
