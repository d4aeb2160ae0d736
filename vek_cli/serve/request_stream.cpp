/*
 * Carries a connection's bytes between its socket and httplib, through a buffer on the reading
 * side. read serves buffered bytes first and otherwise waits in is_readable, which holds each wait
 * to the request's deadline; take_arrived fills the same buffer without waiting. Both kinds of
 * wait end in ready, which polls the socket and, for reads, the stop descriptor too. Once cut has
 * run, is_readable and is_writable answer false for good, as start_request sets a new deadline but
 * does not undo the cut.
 */
#include "vek_cli/serve/request_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vek_cli::serve {

namespace {

using std::chrono::microseconds;

// Sets IP and PORT to the numeric address that NAME_OF (getpeername or getsockname) gives.
template <typename NameOf>
void numeric_name(socket_t socket, NameOf name_of, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On a failure here or below, ip and port keep what the caller had in them.
  if (name_of(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host.data(), host.size(),
                    service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host.data();
  port = std::atoi(service.data());
}

}  // namespace

RequestStream::RequestStream(socket_t socket, microseconds read_wait, microseconds write_wait,
                             int stop)
    : socket_(socket), stop_(stop), read_wait_(read_wait), write_wait_(write_wait) {}

void RequestStream::start_request(Clock::time_point deadline) {
  deadline_ = deadline;
}

bool RequestStream::is_readable() const {
  if (cut_off_) return false;
  if (has_buffered()) return true;
  const auto left = std::chrono::ceil<microseconds>(deadline_ - Clock::now());
  // With a read wait of 5 s and 200 ms left to the deadline, this waits 200 ms.
  if (left > microseconds::zero() && ready(POLLIN, std::min(read_wait_, left), true)) return true;
  // A read wait that runs out before the deadline gives false but leaves the connection open.
  if (Clock::now() >= deadline_) cut();
  return false;
}

bool RequestStream::is_writable() const {
  return !cut_off_ && ready(POLLOUT, write_wait_, false);
}

ssize_t RequestStream::read(char* ptr, size_t size) {
  if (!has_buffered()) {
    if (!is_readable()) return -1;
    // A large read, of a body, goes straight to its place.
    if (size >= buffer_.size()) {
      const ssize_t got = ::recv(socket_, ptr, size, 0);
      if (got > 0) delivered_ += static_cast<std::size_t>(got);
      return got;
    }
    const ssize_t got = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    if (got <= 0) return got;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  // May give less than asked: with 8176 bytes buffered, a read of 9000 returns 8176 and the caller
  // must ask again.
  const std::size_t taken = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, taken);
  begin_ += taken;
  delivered_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t RequestStream::take_arrived() {
  // Moving the bytes to the front makes all free space usable and lets buffer_full tell a full
  // buffer from the peer's end when 0 is returned. Views from buffered() do not survive the move.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return 0;
  const ssize_t got = ::recv(socket_, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
  if (got > 0) end_ += static_cast<std::size_t>(got);
  return got;
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
  // by default ends the process.
  return ::send(socket_, ptr, size, MSG_NOSIGNAL);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  numeric_name(socket_, ::getpeername, ip, port);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
  numeric_name(socket_, ::getsockname, ip, port);
}

bool RequestStream::ready(short events, microseconds wait, bool watch_stop) const {
  // A request still arriving when the server stops is not begun: it is given up. An answer
  // being written is let go out.
  std::array<pollfd, 2> waiting{{{socket_, events, 0}, {stop_, POLLIN, 0}}};
  const nfds_t watched = watch_stop && stop_ >= 0 ? 2 : 1;
  // A fixed end, so that waits restarted after a signal do not add up to more than WAIT.
  const auto until = Clock::now() + wait;
  for (;;) {
    // Rounded up: 300 microseconds left become 1 ms, where rounding down would poll without
    // waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    // Clamped at 0 because poll takes a negative timeout as no limit.
    const int ready =
        ::poll(waiting.data(), watched, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready > 0 && waiting[1].revents != 0) {
      cut();  // as a request past its deadline is: httplib's answer of 400 goes nowhere
      return false;
    }
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

// Shuts the socket down without closing it, as its owner still has to close the descriptor.
void RequestStream::cut() const {
  cut_off_ = true;
  ::shutdown(socket_, SHUT_RDWR);
}

}  // namespace vek_cli::serve
