/*
 * Decides, before routing, whether a request may go on. `admit` checks the host, then trades a
 * token in the URL for a cookie, then asks for the token in a header, and last compares the origin
 * of a request that may change the file; the first check to fail gives the answer. The checks only
 * read the gate's members, which are set once in the constructor.
 */
#include "vek_cli/serve/gate.h"

#include <algorithm>
#include <cctype>

#include "vek_cli/serve/answer.h"
#include "vek_cli/serve/token.h"

namespace vek_cli::serve {

namespace {

constexpr char COOKIE[] = "vek_token";

std::string lowercase(std::string text) {
  // The character is taken as unsigned because `std::tolower` is undefined for negative values
  // other than EOF, which bytes above 127 can become.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of cookie `name` in a Cookie header; empty when it has none.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t start = 0;
  // `<=` allows one last empty piece, after a closing ';' or in an empty header; `start` then
  // passes the size and the loop ends.
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    const std::string pair = trimmed(header.substr(start, end - start));
    // The "=" is part of the match, so a cookie called "vek_token2" is not taken for "vek_token".
    // The first match wins.
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

// Every method but GET and HEAD counts as a change, so an unfamiliar one gets the origin check
// too.
bool changes_the_file(const httplib::Request& req) {
  return req.method != "GET" && req.method != "HEAD";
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

httplib::Server::HandlerResponse Gate::admit(const httplib::Request& req,
                                             httplib::Response& res) const {
  using Answer = httplib::Server::HandlerResponse;
  // A page elsewhere that reaches us through its own name (DNS rebinding) names itself here.
  if (!known_host(req.get_header_value("Host"))) return forbid(res);
  // A token in the URL settles the request here: a wrong one is refused even when the cookie is
  // right.
  if (req.has_param("token")) {
    if (!same_token(req.get_param_value("token"), token_)) return forbid(res);
    // The token leaves the address bar (and the history) at once; the cookie carries it on.
    res.status = 303;
    // Were the token left in the target, the redirected request would come back to this branch and
    // be redirected again.
    res.set_header("Location", without_token(req.target));
    res.set_header("Set-Cookie",
                   std::string(COOKIE) + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
    return Answer::Handled;
  }
  // Comes before the origin check, whose refusal names the served file: only a caller with the
  // token gets to read it.
  if (!carries_token(req)) return forbid(res);
  if (changes_the_file(req) && !same_origin(req)) {
    send_refusal(res, refuse(403, file_,
                             "a change asked for by the page at " + req.get_header_value("Origin") +
                                 " is refused"));
    return Answer::Handled;
  }
  return Answer::Unhandled;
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

bool Gate::carries_token(const httplib::Request& req) const {
  const std::string bearer = "Bearer ";
  const std::string authorization = req.get_header_value("Authorization");
  // A bearer token decides alone, with no second try through the cookies; any other scheme falls
  // through to them.
  if (authorization.starts_with(bearer)) {
    return same_token(authorization.substr(bearer.size()), token_);
  }
  for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    if (same_token(cookie_value(req.get_header_value("Cookie", i), COOKIE), token_)) return true;
  }
  return false;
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

std::string without_token(const std::string& target) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return target;
  std::string kept;
  std::size_t start = question + 1;
  while (start <= target.size()) {
    std::size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string item = target.substr(start, end - start);
    // The name is compared whole, so "tokens=1" stays. Empty items go as well:
    // "/x?a=1&&token=t&b=2" becomes "/x?a=1&b=2".
    if (!item.empty() && item != "token" && !item.starts_with("token=")) {
      if (!kept.empty()) kept += '&';
      kept += item;
    }
    start = end + 1;
  }
  std::string path = target.substr(0, question);
  if (!kept.empty()) path += '?' + kept;
  return path;
}

}  // namespace vek_cli::serve
