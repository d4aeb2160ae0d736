/*
 * Tests Gate on requests built by hand, with no server or socket. A table of requests goes through
 * admit and is compared on verdict and status; then come the bodies of two kinds of refusal and
 * the list of served hosts. The gates take their hosts from served_hosts, so a fault there can
 * fail the first two tests as well.
 */
#include "vek_cli/serve/gate.h"

#include <gtest/gtest.h>

namespace vek_cli::serve {
namespace {

const std::string TOKEN = "00112233445566778899aabbccddeeff";

// Fills the fields httplib would parse from the connection. The gate looks at target, not path,
// and cuts the query off itself, so a target such as /api/indices?first=0 tests that cut.
httplib::Request request(const std::string& method, const httplib::Headers& headers,
                         const std::string& target = "/api/file") {
  httplib::Request req;
  req.method = method;
  req.target = target;
  req.path = target.substr(0, target.find('?'));
  req.headers = headers;
  return req;
}

// The gate checks the Host, then the token or an open path, then the Origin of a change. A row
// meant for a later check must pass the earlier ones: the saves from a foreign origin carry a
// known Host and the right token, so only the Origin can refuse them.
TEST(Gate, AdmitsTheApiOnlyWithTheTokenAndEverythingOnlyFromTheServedHosts) {
  const Gate gate(TOKEN, served_hosts("127.0.0.1", 8080), "f.vek");
  const std::string bearer = "Bearer " + TOKEN;
  const struct {
    const char* what;
    std::string method, target;
    httplib::Headers headers;
    int status;  // -1: let through
  } cases[] = {
      {"bearer", "GET", "/api/file", {{"Host", "[::1]:8080"}, {"Authorization", bearer}}, -1},
      {"host in capitals",
       "GET",
       "/api/file",
       {{"Host", "LOCALHOST:8080"}, {"Authorization", bearer}},
       -1},
      {"no token", "GET", "/api/file", {{"Host", "127.0.0.1:8080"}}, 403},
      {"no token, a query", "GET", "/api/indices?first=0", {{"Host", "127.0.0.1:8080"}}, 403},
      // A cookie for 127.0.0.1 reaches every port of it: it proves nothing.
      {"the token as a cookie",
       "GET",
       "/api/file",
       {{"Host", "127.0.0.1:8080"}, {"Cookie", "vek_token=" + TOKEN}},
       403},
      {"wrong bearer",
       "GET",
       "/api/file",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", "Bearer x"}},
       403},
      {"the token without Bearer",
       "GET",
       "/api/file",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", TOKEN}},
       403},
      {"foreign host",
       "GET",
       "/api/file",
       {{"Host", "evil.example:8080"}, {"Authorization", bearer}},
       403},
      {"other port",
       "GET",
       "/api/file",
       {{"Host", "127.0.0.1:8081"}, {"Authorization", bearer}},
       403},
      {"no host", "GET", "/api/file", {{"Authorization", bearer}}, 403},
      {"the page without the token", "GET", "/", {{"Host", "127.0.0.1:8080"}}, -1},
      {"a file of the page", "GET", "/app.js?x=1", {{"Host", "localhost:8080"}}, -1},
      {"the page from a foreign host", "GET", "/", {{"Host", "evil.example:8080"}}, 403},
      {"a code exchanged", "POST", "/api/session", {{"Host", "127.0.0.1:8080"}}, -1},
      {"a code exchanged by a foreign page",
       "POST",
       "/api/session",
       {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:9"}},
       403},
      {"the session read", "GET", "/api/session", {{"Host", "127.0.0.1:8080"}}, 403},
      {"save, same origin",
       "PUT",
       "/api/entries/1",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", bearer}, {"Origin", "http://127.0.0.1:8080"}},
       -1},
      {"save, no origin",
       "PUT",
       "/api/entries/1",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", bearer}},
       -1},
      {"save, foreign origin",
       "PUT",
       "/api/entries/1",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", bearer}, {"Origin", "http://evil.example"}},
       403},
      {"save, origin of other port",
       "PUT",
       "/api/entries/1",
       {{"Host", "127.0.0.1:8080"}, {"Authorization", bearer}, {"Origin", "http://127.0.0.1:9"}},
       403},
  };
  for (const auto& c : cases) {
    // A new response for each row: httplib starts its status at -1 and admit leaves it alone when
    // it lets a request through, so -1 in the table also shows the response was not touched.
    httplib::Response res;
    const auto answer = gate.admit(request(c.method, c.headers, c.target), res);
    EXPECT_EQ(answer == httplib::Server::HandlerResponse::Unhandled, c.status == -1) << c.what;
    EXPECT_EQ(res.status, c.status) << c.what;
  }
}

TEST(Gate, RefusesWithoutTokenWithEmptyBodyAndAForeignOriginInJson) {
  const Gate gate(TOKEN, served_hosts("127.0.0.1", 80), "f.vek");
  httplib::Response none;
  gate.admit(request("GET", {{"Host", "127.0.0.1:80"}}), none);
  // Without the token not even the file's name is given away.
  EXPECT_EQ(none.body, "");
  httplib::Response foreign;
  // The known Host and the token take this request past the first look, so the Origin check
  // answers it, and that answer may name the file.
  gate.admit(request("PUT", {{"Host", "127.0.0.1:80"},
                             {"Authorization", "Bearer " + TOKEN},
                             {"Origin", "http://evil.example"}}),
             foreign);
  EXPECT_EQ(
      foreign.body,
      R"({"error":"f.vek: a change asked for by the page at http://evil.example is refused"})");
}

TEST(Gate, HostsServed) {
  EXPECT_EQ(served_hosts("127.0.0.1", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5"}));
  // In brackets ::1 becomes [::1]:5, which is already among the loopback names, so it is not
  // listed twice.
  EXPECT_EQ(served_hosts("::1", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5"}));
  // An address outside the loopback names is added after them, and they stay valid.
  EXPECT_EQ(served_hosts("192.168.1.9", 5),
            (std::vector<std::string>{"127.0.0.1:5", "localhost:5", "[::1]:5", "192.168.1.9:5"}));
  EXPECT_EQ(url_host("fe80::1"), "[fe80::1]");
}

}  // namespace
}  // namespace vek_cli::serve
