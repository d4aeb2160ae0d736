#include "vek/io/vanished.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace vek {

namespace {

// A message composed beforehand, for the handler to write as it is.
struct Message {
  char text[4096];
  std::size_t length = 0;

  void set(const char* from) {
    length = std::min(std::strlen(from), sizeof text);
    std::memcpy(text, from, length);
  }
};

Message before_writing;
Message after_writing;
std::atomic<bool> output_written{false};
std::atomic<int> cut_back_fd{-1};
std::atomic<off_t> cut_back_length{0};

extern "C" void report_vanished_bytes(int) {
  // Only async-signal-safe calls here.
  if (const int fd = cut_back_fd.load(); fd >= 0) (void)::ftruncate(fd, cut_back_length.load());
  const Message& message = output_written.load() ? after_writing : before_writing;
  const ssize_t ignored = ::write(STDOUT_FILENO, message.text, message.length);
  (void)ignored;
  ::_exit(1);
}

}  // namespace

void report_vanished_bytes_as(const char* message, const char* after) {
  before_writing.set(message);
  after_writing.set(after != nullptr ? after : message);
  output_written = false;
  std::signal(SIGBUS, report_vanished_bytes);
}

void note_output_written() {
  output_written = true;
}

void cut_back_on_vanished_bytes(int fd, std::uint64_t length) {
  // The length is in place before the descriptor that makes the handler use it.
  cut_back_fd = -1;
  cut_back_length = static_cast<off_t>(length);
  cut_back_fd = fd;
}

}  // namespace vek
