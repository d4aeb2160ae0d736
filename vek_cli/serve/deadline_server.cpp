#include "vek_cli/serve/deadline_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vek_cli::serve {

namespace {

// How often a connection waiting for its next request looks whether the server stops.
constexpr int STOP_LOOK_MS = 100;

std::chrono::microseconds wait_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

}  // namespace

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  RequestStream stream(sock, wait_of(read_timeout_sec_, read_timeout_usec_),
                       wait_of(write_timeout_sec_, write_timeout_usec_));
  bool answered = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && next_request_starts(stream); --left) {
    // The limit runs from the request's first byte: waiting for it is bounded apart.
    stream.start_request(RequestStream::Clock::now() + limit_);
    bool closed = false;
    answered = process_request(stream, left == 1, closed, nullptr);
    if (!answered || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return answered;
}

bool DeadlineServer::next_request_starts(const RequestStream& stream) const {
  if (stream.has_buffered()) return true;
  const auto give_up = RequestStream::Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  pollfd waiting{stream.socket(), POLLIN, 0};
  while (svr_sock_ != INVALID_SOCKET && RequestStream::Clock::now() < give_up) {
    // Bytes, or the peer's end, which the request's first read then sees.
    const int ready = ::poll(&waiting, 1, STOP_LOOK_MS);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace vek_cli::serve
