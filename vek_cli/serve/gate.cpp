#include "vek_cli/serve/gate.h"

#include <algorithm>
#include <cctype>

#include "vek_cli/serve/answer.h"
#include "vek_cli/serve/token.h"

namespace vek_cli::serve {

namespace {

std::string lowercase(std::string text) {
  // The character is taken as unsigned because `std::tolower` is undefined for negative values
  // other than EOF, which bytes above 127 can become.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool changes_the_file(const std::string& method) {
  return method != "GET" && method != "HEAD";
}

// A header's value, the first of its name; empty when there is none.
std::string header_value(const httplib::Headers& headers, const char* name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// Tells a request without the right to ask nothing at all: not even what is here.
httplib::Server::HandlerResponse forbid(httplib::Response& res) {
  res.status = 403;
  res.body.clear();
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

Gate::Gate(std::string token, std::vector<std::string> hosts, std::string file)
    : token_(std::move(token)), hosts_(std::move(hosts)), file_(std::move(file)) {}

Gate::Look Gate::first_look(const std::string& method, const std::string& target,
                            const httplib::Headers& headers) const {
  // A page elsewhere that reaches us through its own name (DNS rebinding) names itself here.
  if (!known_host(header_value(headers, "Host"))) return Look::refused;
  if (carries_token(headers)) return Look::with_token;
  const std::string path = target.substr(0, target.find('?'));
  // The page's own files are the same for every file served and tell nothing about it; they
  // must load without the token, which the page holds and the browser does not.
  if (!path.starts_with("/api/")) return Look::open;
  if (path == SESSION_PATH && method == "POST") return Look::open;
  return Look::refused;
}

httplib::Server::HandlerResponse Gate::admit(const httplib::Request& req,
                                             httplib::Response& res) const {
  if (first_look(req.method, req.target, req.headers) == Look::refused) return forbid(res);
  if (changes_the_file(req.method) && !same_origin(req)) {
    // Its body may be unread; of unknown length, the connection ends after this answer.
    if (req.has_header("Transfer-Encoding")) res.set_header("Connection", "close");
    send_refusal(res, refuse(403, file_,
                             "a change asked for by the page at " + req.get_header_value("Origin") +
                                 " is refused"));
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

httplib::Headers Gate::security_headers() {
  return {{"Content-Security-Policy", "default-src 'self'"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// The port is part of the comparison, and a missing Host arrives as an empty string, which matches
// no served name.
bool Gate::known_host(const std::string& host) const {
  return std::find(hosts_.begin(), hosts_.end(), lowercase(host)) != hosts_.end();
}

bool Gate::carries_token(const httplib::Headers& headers) const {
  const std::string bearer = "Bearer ";
  const auto [first, last] = headers.equal_range("Authorization");
  return std::any_of(first, last, [&](const auto& header) {
    return header.second.starts_with(bearer) &&
           same_token(header.second.substr(bearer.size()), token_);
  });
}

bool Gate::same_origin(const httplib::Request& req) const {
  // A request with no Origin comes from no page (a program such as curl) and carries the token.
  if (!req.has_header("Origin")) return true;
  const std::string origin = lowercase(req.get_header_value("Origin"));
  // The whole origin must match, scheme included, so "null" or an https origin is refused.
  return std::any_of(hosts_.begin(), hosts_.end(),
                     [&origin](const std::string& host) { return origin == "http://" + host; });
}

std::string url_host(const std::string& address) {
  // A colon is taken as the mark of IPv6, so `address` must come without a port: "::1" becomes
  // "[::1]".
  if (address.find(':') == std::string::npos) return address;
  std::string bracketed = "[";
  bracketed += address;
  bracketed += ']';
  return bracketed;
}

std::vector<std::string> served_hosts(const std::string& address, int port) {
  std::string at(1, ':');
  at += std::to_string(port);
  std::vector<std::string> hosts;
  for (const char* loopback : {"127.0.0.1", "localhost", "[::1]"}) {
    hosts.push_back(std::string(loopback) + at);
  }
  std::string own = lowercase(url_host(address));
  own += at;
  if (std::find(hosts.begin(), hosts.end(), own) == hosts.end()) hosts.push_back(own);
  return hosts;
}

}  // namespace vek_cli::serve
