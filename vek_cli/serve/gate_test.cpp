/*
 * Exercises the gate and its helper functions on requests and responses built by hand, with no
 * server or socket. The tests share a token and the `request` builder, and each makes its own
 * gate. Since no URL is parsed here, a test that puts a token in the URL has to set both the
 * target and the parameters.
 */
#include "vek_cli/serve/gate.h"

#include <gtest/gtest.h>

namespace vek_cli::serve {
namespace {

const std::string TOKEN = "00112233445566778899aabbccddeeff";

// Leaves `params` empty, so `admit` passes over its URL branch unless a test fills them in.
httplib::Request request(const std::string& method, const httplib::Headers& headers) {
  httplib::Request req;
  req.method = method;
  req.path = "/api/file";
  req.target = "/api/file";
  req.headers = headers;
  return req;
}

TEST(Gate, AdmitsOnlyTheTokenFromTheServedHosts) {
  const Gate gate(TOKEN, served_hosts("127.0.0.1", 8080), "f.vek");
  const std::string cookie = "vek_token=" + TOKEN;
  // The refused rows mostly spoil one thing and keep the rest right, so that the check meant is
  // the one that answers: the foreign host still brings a good cookie. The wrong cookie has the
  // right length, with the first character dropped and a "0" added.
  const struct {
    const char* what;
    std::string method;
    httplib::Headers headers;
    int status;  // -1: let through
  } cases[] = {
      {"cookie", "GET", {{"Host", "127.0.0.1:8080"}, {"Cookie", cookie}}, -1},
      {"cookie among others",
       "GET",
       {{"Host", "localhost:8080"}, {"Cookie", "a=b; " + cookie + "; c=d"}},
       -1},
      {"bearer", "GET", {{"Host", "[::1]:8080"}, {"Authorization", "Bearer " + TOKEN}}, -1},
      {"host in capitals", "GET", {{"Host", "LOCALHOST:8080"}, {"Cookie", cookie}}, -1},
      {"no token", "GET", {{"Host", "127.0.0.1:8080"}}, 403},
      {"wrong cookie",
       "GET",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", "vek_token=" + TOKEN.substr(1) + "0"}},
       403},
      {"wrong bearer", "GET", {{"Host", "127.0.0.1:8080"}, {"Authorization", "Bearer x"}}, 403},
      {"token in another cookie",
       "GET",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", "other=" + TOKEN}},
       403},
      {"foreign host", "GET", {{"Host", "evil.example:8080"}, {"Cookie", cookie}}, 403},
      {"other port", "GET", {{"Host", "127.0.0.1:8081"}, {"Cookie", cookie}}, 403},
      {"no host", "GET", {{"Cookie", cookie}}, 403},
      {"save, same origin",
       "PUT",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", cookie}, {"Origin", "http://127.0.0.1:8080"}},
       -1},
      {"save, no origin", "PUT", {{"Host", "127.0.0.1:8080"}, {"Cookie", cookie}}, -1},
      {"save, foreign origin",
       "PUT",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", cookie}, {"Origin", "http://evil.example"}},
       403},
      {"save, origin of other port",
       "PUT",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", cookie}, {"Origin", "http://127.0.0.1:9"}},
       403},
  };
  for (const auto& c : cases) {
    httplib::Response res;
    const auto answer = gate.admit(request(c.method, c.headers), res);
    EXPECT_EQ(answer == httplib::Server::HandlerResponse::Unhandled, c.status == -1) << c.what;
    // A new httplib response has status -1, so for an admitted request this also checks that
    // `admit` left the status alone.
    EXPECT_EQ(res.status, c.status) << c.what;
  }
}

TEST(Gate, RefusesWithoutTokenWithEmptyBodyAndAForeignOriginInJson) {
  const Gate gate(TOKEN, served_hosts("127.0.0.1", 80), "f.vek");
  httplib::Response none;
  gate.admit(request("GET", {{"Host", "127.0.0.1:80"}}), none);
  EXPECT_EQ(none.body, "");
  httplib::Response foreign;
  // Host and bearer are right here, so the request gets as far as the origin check.
  gate.admit(request("PUT", {{"Host", "127.0.0.1:80"},
                             {"Authorization", "Bearer " + TOKEN},
                             {"Origin", "http://evil.example"}}),
             foreign);
  // Comparing the whole body also shows that this refusal carries no field besides "error".
  EXPECT_EQ(
      foreign.body,
      R"({"error":"f.vek: a change asked for by the page at http://evil.example is refused"})");
}

TEST(Gate, TokenInTheUrlIsTradedForACookie) {
  const Gate gate(TOKEN, served_hosts("127.0.0.1", 80), "f.vek");
  httplib::Request req = request("GET", {{"Host", "127.0.0.1:80"}});
  req.target = "/?a=1&token=" + TOKEN + "&b=2";
  req.params = {{"a", "1"}, {"token", TOKEN}, {"b", "2"}};
  httplib::Response res;
  EXPECT_EQ(gate.admit(req, res), httplib::Server::HandlerResponse::Handled);
  EXPECT_EQ(res.status, 303);
  // Of the three items only the middle one is dropped, and the other two keep their order.
  EXPECT_EQ(res.get_header_value("Location"), "/?a=1&b=2");
  EXPECT_EQ(res.get_header_value("Set-Cookie"),
            "vek_token=" + TOKEN + "; HttpOnly; SameSite=Strict; Path=/");

  // The target still holds the right token, so the 403 shows that the parameters decide.
  req.params = {{"token", "nope"}};
  httplib::Response wrong;
  gate.admit(req, wrong);
  EXPECT_EQ(wrong.status, 403);
  // The cookie would hold the gate's own token, so a wrong guess must not be answered with one.
  EXPECT_FALSE(wrong.has_header("Set-Cookie"));
}

// The rows cover the token alone, first and last, where no stray '?' or '&' may remain, and the
// last row has a longer name that must stay beside a bare "token" that must go.
TEST(Gate, TargetWithoutToken) {
  const struct {
    std::string target, expected;
  } cases[] = {
      {"/", "/"},
      {"/?token=abc", "/"},
      {"/x?token=abc&y=1", "/x?y=1"},
      {"/x?y=1&token=abc", "/x?y=1"},
      {"/x?tokens=1&token", "/x?tokens=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_token(c.target), c.expected) << c.target;
}

TEST(Gate, HostsServed) {
  EXPECT_EQ(served_hosts("127.0.0.1", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5"}));
  // "::1" gains its brackets before the search for duplicates, so it matches the loopback name
  // already listed and the list stays at three.
  EXPECT_EQ(served_hosts("::1", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5"}));
  // An address outside the loopback names is added at the end, and those names are still served.
  EXPECT_EQ(served_hosts("192.168.1.9", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5", "192.168.1.9:5"}));
  EXPECT_EQ(url_host("fe80::1"), "[fe80::1]");
}

}  // namespace
}  // namespace vek_cli::serve
