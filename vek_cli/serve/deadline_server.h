// httplib's server, its connections received by a Reception: a request's line and headers are
// read and looked at by the gate before a worker is given to it, and each request must arrive
// whole within a time limit, so that a slow client cannot hold one of the few workers for ever.
//
// httplib has no public way to read a connection through a stream of one's own, so this leans
// on its internals, as cpp-httplib 0.11 has them (vek_cli/serve/CMakeLists.txt refuses other
// versions at configure time until they are checked against this list):
// - Server::process_and_close_socket(socket_t), a private virtual, is overridden: httplib calls
//   it through its task queue for each accepted connection, and closing the socket is then
//   ours. The task queue (new_task_queue) runs it at once, on the accepting thread.
// - Server::process_request(Stream&, bool close_connection, bool& connection_closed,
//   const std::function<void(Request&)>& setup_request), protected, reads one request through
//   the stream given, routes it and writes the answer through the same stream, so that the
//   stream's reads are where the deadline is kept.
// - The protected members read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
//   write_timeout_usec_, keep_alive_timeout_sec_ and keep_alive_max_count_ hold what the
//   public setters set, as payload_max_length_ does; svr_sock_ is the listening socket, bound
//   by then, whose backlog is raised.
// - httplib::Stream's pure virtual functions (is_readable, is_writable, read, write,
//   get_remote_ip_and_port, get_local_ip_and_port, socket) are all RequestStream implements.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "vek_cli/serve/gate.h"
#include "vek_cli/serve/reception.h"
#include "vek_cli/serve/request_stream.h"
#include "vek_cli/serve/stop_bell.h"

namespace vek_cli::serve {

/// An httplib server whose connections wait in a Reception and whose requests are read through
/// a RequestStream: a request must arrive whole, headers and body, within the limit, or the
/// connection is cut off.
class DeadlineServer final : public httplib::Server {
 public:
  /// Cuts off a request not arrived whole within LIMIT; WORKERS answer at once; a connection
  /// waiting for bytes ends at once when STOP rings.
  DeadlineServer(std::chrono::milliseconds limit, std::size_t workers, const StopBell& stop);

  /// Starts receiving connections behind GATE, with the timeouts set by then; before listening.
  void receive(const Gate& gate);
  /// Ends the reception once the server no longer listens: the answers being written go out.
  void finish();

 private:
  // Hands a connection just accepted to the reception.
  bool process_and_close_socket(socket_t sock) override;
  // Answers the request whose head the reception read; whether the connection may go on.
  bool answer(Connection& connection);
  // Reads what is left of a body of BODY bytes (none: of unknown length) that began at the
  // stream's BODY_START; false when the connection must end instead.
  bool skip_unread_body(RequestStream& stream, std::optional<std::size_t> body,
                        std::size_t body_start) const;

  std::chrono::milliseconds limit_;
  std::size_t workers_;
  const StopBell& stop_;
  std::unique_ptr<Reception> reception_;
};

}  // namespace vek_cli::serve
