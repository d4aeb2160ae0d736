// httplib's server with a time limit on each request as a whole, so that a slow client
// cannot hold one of the few workers for ever.
#pragma once

#include <httplib.h>

#include <chrono>

#include "vek_cli/serve/request_stream.h"

namespace vek_cli::serve {

/// An httplib server whose connections are read through a RequestStream: a request must
/// arrive whole, headers and body, within the limit of its first byte, or the connection is
/// cut off.
class DeadlineServer final : public httplib::Server {
 public:
  /// Cuts off a request not arrived whole within LIMIT.
  explicit DeadlineServer(std::chrono::seconds limit) : limit_(limit) {}

 private:
  // Answers the requests of one connection, as httplib's own does, then closes it.
  bool process_and_close_socket(socket_t sock) override;
  // Whether the next request starts within the keep-alive time, or false on a stop.
  bool next_request_starts(const RequestStream& stream) const;

  std::chrono::seconds limit_;
};

}  // namespace vek_cli::serve
