// httplib's server with a time limit on each request as a whole, so that a slow client
// cannot hold one of the few workers for ever.
//
// httplib has no public way to read a connection through a stream of one's own, so this leans
// on its internals, as cpp-httplib 0.11 has them (vek_cli/serve/CMakeLists.txt refuses other
// versions at configure time until they are checked against this list):
// - Server::process_and_close_socket(socket_t), a private virtual, is overridden: httplib calls
//   it on a worker for each accepted connection, and closing the socket is then ours.
// - Server::process_request(Stream&, bool close_connection, bool& connection_closed,
//   const std::function<void(Request&)>& setup_request), protected, reads one request through
//   the stream given, routes it and writes the answer through the same stream, so that the
//   stream's reads are where the deadline is kept.
// - The protected members read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
//   write_timeout_usec_, keep_alive_timeout_sec_ and keep_alive_max_count_ hold what the
//   public setters set, as payload_max_length_ does, and svr_sock_ becomes INVALID_SOCKET once
//   stop() is called.
// - httplib::Stream's pure virtual functions (is_readable, is_writable, read, write,
//   get_remote_ip_and_port, get_local_ip_and_port, socket) are all RequestStream implements.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include "vek_cli/serve/request_stream.h"
#include "vek_cli/serve/stop_bell.h"

namespace vek_cli::serve {

/// An httplib server whose connections are read through a RequestStream: a request must
/// arrive whole, headers and body, within the limit of its first byte, or the connection is
/// cut off.
class DeadlineServer final : public httplib::Server {
 public:
  /// Cuts off a request not arrived whole within LIMIT; a connection waiting for bytes ends
  /// at once when STOP rings.
  DeadlineServer(std::chrono::milliseconds limit, const StopBell& stop)
      : limit_(limit), stop_(stop) {}

 private:
  // Answers the requests of one connection, as httplib's own does, then closes it.
  bool process_and_close_socket(socket_t sock) override;
  // Reads what is left of a body of BODY bytes (none: of unknown length) that began at the
  // stream's BODY_START; false when the connection must end instead.
  bool skip_unread_body(RequestStream& stream, std::optional<std::size_t> body,
                        std::size_t body_start) const;
  // Whether the next request starts within the keep-alive time, or false on a stop.
  bool next_request_starts(const RequestStream& stream) const;

  std::chrono::milliseconds limit_;
  const StopBell& stop_;
};

}  // namespace vek_cli::serve
