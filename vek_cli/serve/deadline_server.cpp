#include "vek_cli/serve/deadline_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>

#include "vek_cli/serve/request_head.h"

namespace vek_cli::serve {

namespace {

// The longest a request's line and headers may take to arrive, from the connection or from
// the request's first byte.
constexpr std::chrono::milliseconds HEAD_LIMIT{2000};
// Connections the system completes before we accept them. httplib asks for 5: a burst of
// connections beyond that has the system drop the next ones' first packets, which their
// clients send again only a second later.
constexpr int BACKLOG = 256;

std::chrono::microseconds wait_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

// Runs each task at once: the one task httplib gives, a connection accepted, only hands it on.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

}  // namespace

DeadlineServer::DeadlineServer(std::chrono::milliseconds limit, std::size_t workers,
                               const StopBell& stop)
    : limit_(limit), workers_(workers), stop_(stop) {
  new_task_queue = [] { return new AtOnce; };
}

void DeadlineServer::receive(const Gate& gate) {
  // Listening again on a listening socket changes only its backlog.
  ::listen(svr_sock_, BACKLOG);
  ReceptionLimits limits;
  limits.workers = workers_;
  limits.head_time = std::min(HEAD_LIMIT, limit_);
  limits.idle_time = std::chrono::seconds(keep_alive_timeout_sec_);
  limits.read_wait = wait_of(read_timeout_sec_, read_timeout_usec_);
  limits.write_wait = wait_of(write_timeout_sec_, write_timeout_usec_);
  reception_ = std::make_unique<Reception>(
      gate, limits, stop_, [this](Connection& connection) { return answer(connection); });
}

void DeadlineServer::finish() {
  if (reception_) reception_->finish();
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  if (!reception_) {
    ::close(sock);
    return false;
  }
  reception_->arrive(sock);
  return true;
}

bool DeadlineServer::answer(Connection& connection) {
  RequestStream& stream = connection.stream;
  // The limit runs from the request's hand-over: its head has come already.
  stream.start_request(RequestStream::Clock::now() + limit_);
  const bool last = connection.answered + 1 >= keep_alive_max_count_;
  bool closed = false;
  // Where the body starts and how long it is, seen once the headers are read.
  std::optional<std::size_t> body;
  std::size_t body_start = 0;
  const auto look_at_headers = [&](httplib::Request& req) {
    body = announced_body(req.headers);
    body_start = stream.delivered();
  };
  const bool answered = process_request(stream, last, closed, look_at_headers);
  return answered && !closed && !last && skip_unread_body(stream, body, body_start);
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

}  // namespace vek_cli::serve
