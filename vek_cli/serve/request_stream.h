// One connection as httplib reads and writes it, with a time limit on each request as a
// whole: httplib's own timeouts bound each wait, so a client sending one byte a second would
// hold a worker for as long as it liked.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vek_cli::serve {

/// A connected socket, read through a buffer, that cuts the connection off when a request
/// has not arrived whole by its deadline.
class RequestStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  /// Reads and writes SOCKET, which it does not own, each wait bounded as given; a wait for
  /// bytes gives up at once when STOP (a descriptor, or -1) becomes readable.
  RequestStream(socket_t socket, std::chrono::microseconds read_wait,
                std::chrono::microseconds write_wait, int stop = -1);

  /// Starts reading a request that must have arrived whole by DEADLINE.
  void start_request(Clock::time_point deadline);
  /// Whether bytes of the next request are already read into the buffer.
  bool has_buffered() const { return begin_ != end_; }
  /// The number of bytes read through the stream so far.
  std::size_t delivered() const { return delivered_; }
  /// Whether a deadline passed and the connection was cut off.
  bool cut_off() const { return cut_off_; }
  /// The bytes read into the buffer and not yet delivered.
  std::string_view buffered() const { return {buffer_.data() + begin_, end_ - begin_}; }
  /// Drops COUNT of the buffered bytes, at most all of them.
  void drop(std::size_t count) { begin_ += std::min(count, end_ - begin_); }
  /// Whether the buffer has no room left for more bytes.
  bool buffer_full() const { return begin_ == 0 && end_ == buffer_.size(); }
  /// Reads into the buffer what has arrived, without waiting: the number of bytes, 0 at the
  /// peer's end or with no room left, -1 on a failure, and -1 with errno EAGAIN when nothing
  /// has come.
  ssize_t take_arrived();

  /// Whether bytes can be read now, waiting at most the read wait and never past the deadline.
  bool is_readable() const override;
  /// Whether bytes can be written now, waiting at most the write wait.
  bool is_writable() const override;
  /// Reads up to SIZE bytes: their number, 0 at the peer's end, -1 on a failure or a timeout.
  ssize_t read(char* ptr, size_t size) override;
  /// Writes up to SIZE bytes: their number, or -1 on a failure or a timeout.
  ssize_t write(const char* ptr, size_t size) override;
  /// The peer's numeric address and port.
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  /// This end's numeric address and port.
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  /// The socket.
  socket_t socket() const override { return socket_; }

 private:
  // Whether EVENTS come within WAIT; false at once when WATCH_STOP and the stop rings.
  bool ready(short events, std::chrono::microseconds wait, bool watch_stop) const;
  // Ends the connection both ways, so that the answer httplib tries to give fails at once.
  void cut() const;

  socket_t socket_;
  int stop_;
  std::chrono::microseconds read_wait_;
  std::chrono::microseconds write_wait_;
  Clock::time_point deadline_ = Clock::time_point::max();
  mutable bool cut_off_ = false;
  // Header lines are read a byte at a time: the buffer saves a system call for each. It holds
  // the largest head a connection may send before a worker takes it.
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t delivered_ = 0;
};

}  // namespace vek_cli::serve
