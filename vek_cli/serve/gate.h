// Who may talk to the server: the token, the Host a request names and, for a change, its
// Origin. Every answer carries the headers that keep a browser from running anything else.
// The token travels only as a header the page sets (Authorization: Bearer): a cookie for
// 127.0.0.1 would go to every server on every port of it.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace vek_cli::serve {

/// The checks made before any request is routed.
class Gate {
 public:
  /// `hosts`: the `host:port` names the server answers to; `file`: for messages.
  Gate(std::string token, std::vector<std::string> hosts, std::string file);

  /// What the request line and headers alone tell of a request.
  enum class Look {
    refused,     ///< an unknown Host, or the API without the token
    open,        ///< the page's own files or the exchange of a one-time code: no token needed
    with_token,  ///< from a known Host, with the token
  };
  /// Whether the request may go on: a known Host, and the token for the API (the page's own
  /// files and the exchange of a one-time code need none).
  Look first_look(const std::string& method, const std::string& target,
                  const httplib::Headers& headers) const;

  /// Answers a request that may not go on (403) and says Handled; says Unhandled for one that
  /// may.
  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) const;

  /// The headers every answer carries.
  static httplib::Headers security_headers();

 private:
  bool known_host(const std::string& host) const;
  bool carries_token(const httplib::Headers& headers) const;
  bool same_origin(const httplib::Request& req) const;

  std::string token_;
  std::vector<std::string> hosts_;
  std::string file_;
};

/// The names a server bound to `address` on `port` answers to: the loopback names and the
/// address itself, each as `host:port` (an IPv6 address in brackets), in lowercase.
std::vector<std::string> served_hosts(const std::string& address, int port);

/// `address` as the host part of a URL: an IPv6 address in brackets.
std::string url_host(const std::string& address);

/// The path of the one request the API answers without the token: POST, a one-time code given
/// for the token.
inline constexpr char SESSION_PATH[] = "/api/session";

}  // namespace vek_cli::serve
