#include "vek_cli/serve/deadline_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

namespace vek_cli::serve {

namespace {

// How often a connection waiting for its next request looks whether the server stops, when
// the stop has no descriptor to wake it.
constexpr int STOP_LOOK_MS = 100;

std::chrono::microseconds wait_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

// The length of the body a request's headers announce: 0 for none, no value for one in chunks
// or of a length that is no number, whose end only reading it through would find.
std::optional<std::size_t> announced_body(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return std::nullopt;
  if (!req.has_header("Content-Length")) return 0;
  const std::string text = req.get_header_value("Content-Length");
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

}  // namespace

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  RequestStream stream(sock, wait_of(read_timeout_sec_, read_timeout_usec_),
                       wait_of(write_timeout_sec_, write_timeout_usec_), stop_.descriptor());
  bool answered = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && next_request_starts(stream); --left) {
    // The limit runs from the request's first byte: waiting for it is bounded apart.
    stream.start_request(RequestStream::Clock::now() + limit_);
    bool closed = false;
    // Where the body starts and how long it is, seen once the headers are read.
    std::optional<std::size_t> body;
    std::size_t body_start = 0;
    const auto look_at_headers = [&](httplib::Request& req) {
      body = announced_body(req);
      body_start = stream.delivered();
    };
    answered = process_request(stream, left == 1, closed, look_at_headers);
    if (!answered || closed || !skip_unread_body(stream, body, body_start)) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return answered;
}

bool DeadlineServer::skip_unread_body(RequestStream& stream, std::optional<std::size_t> body,
                                      std::size_t body_start) const {
  // A request refused before its body was read (by the gate) leaves the body on the
  // connection, where it would be read as the next request.
  if (!body) return false;
  const std::size_t read = stream.delivered() - body_start;
  if (read >= *body) return true;
  std::size_t unread = *body - read;
  // A body larger than any the server takes is not worth reading: the connection ends.
  if (unread > payload_max_length_) return false;
  std::array<char, 4096> discarded{};
  while (unread > 0) {
    const ssize_t got = stream.read(discarded.data(), std::min(unread, discarded.size()));
    if (got <= 0) return false;
    unread -= static_cast<std::size_t>(got);
  }
  return true;
}

bool DeadlineServer::next_request_starts(const RequestStream& stream) const {
  if (stream.has_buffered()) return true;
  const auto give_up = RequestStream::Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  std::array<pollfd, 2> waiting{{{stream.socket(), POLLIN, 0}, {stop_.descriptor(), POLLIN, 0}}};
  const nfds_t watched = stop_.descriptor() >= 0 ? 2 : 1;
  while (!stop_.rung() && svr_sock_ != INVALID_SOCKET && RequestStream::Clock::now() < give_up) {
    // Bytes, or the peer's end, which the request's first read then sees.
    const int ready = ::poll(waiting.data(), watched, STOP_LOOK_MS);
    if (ready > 0) return waiting[1].revents == 0;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace vek_cli::serve
