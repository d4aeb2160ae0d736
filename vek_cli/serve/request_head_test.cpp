/*
 * Checks read_head on literal requests, without a socket. One test runs a table of inputs and
 * compares just the state returned, covering cut, whole and malformed heads. The other reads a
 * single request in full and checks the values stored from it.
 */
#include "vek_cli/serve/request_head.h"

#include <gtest/gtest.h>

namespace vek_cli::serve {
namespace {

TEST(RequestHead, ReadsTheLineAndHeadersOnlyOnceTheyAreWhole) {
  const struct {
    const char* what;
    // A string rather than a pointer, because the binary case has a zero byte before its line
    // feed. Cut at that zero, it would have no line end and count as incomplete instead of
    // malformed.
    std::string bytes;
    HeadState state;
  } cases[] = {
      {"nothing yet", "", HeadState::incomplete},
      {"half a request line", "GET /api/fi", HeadState::incomplete},
      {"the line without headers' end", "GET / HTTP/1.1\r\nHost: a\r\n", HeadState::incomplete},
      {"a header cut", "GET / HTTP/1.1\r\nHo", HeadState::incomplete},
      {"whole", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadState::complete},
      {"whole with a body after", "PUT /x HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1",
       HeadState::complete},
      {"bare line feeds", "GET / HTTP/1.0\nHost: a\n\n", HeadState::complete},
      {"no headers", "GET / HTTP/1.1\r\n\r\n", HeadState::complete},
      {"no version", "GET /\r\n\r\n", HeadState::malformed},
      {"another protocol", "GET / SPDY/3\r\n\r\n", HeadState::malformed},
      {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", HeadState::malformed},
      {"no target", "GET  HTTP/1.1\r\n\r\n", HeadState::malformed},
      {"a method of other characters", "G(T / HTTP/1.1\r\n\r\n", HeadState::malformed},
      {"binary", std::string("\x16\x03\x01\x02\x00\n", 6), HeadState::malformed},
      {"a header without colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", HeadState::malformed},
      {"a header of no name", "GET / HTTP/1.1\r\n: a\r\n\r\n", HeadState::malformed},
      {"a folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", HeadState::malformed},
  };
  for (const auto& c : cases) {
    RequestHead head;
    // The case's description is printed on a mismatch, and the remaining cases still run.
    EXPECT_EQ(read_head(c.bytes, head), c.state) << c.what;
  }
}

TEST(RequestHead, GivesTheMethodTargetAndHeadersAsTheGateReadsThem) {
  RequestHead head;
  // Stops the test on failure, since the checks below dereference what find returns.
  ASSERT_EQ(read_head("PUT /api/entries/3?grow=1 HTTP/1.1\r\nhost:  127.0.0.1:80 \r\n"
                      "Authorization: Bearer abc\r\nX-Empty:\r\nauthorization: Bearer def\r\n\r\n",
                      head),
            HeadState::complete);
  EXPECT_EQ(head.size, 124u);
  EXPECT_EQ(head.method, "PUT");
  EXPECT_EQ(head.target, "/api/entries/3?grow=1");
  EXPECT_EQ(head.headers.count("Host"), 1u);  // names compare without case, as httplib's do
  EXPECT_EQ(head.headers.find("HOST")->second, "127.0.0.1:80");
  EXPECT_EQ(head.headers.find("x-empty")->second, "");
  const auto [first, last] = head.headers.equal_range("Authorization");
  std::vector<std::string> values;
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  // A repeated header keeps both its values, whichever case each name came in, and they are
  // expected in the order they arrived.
  EXPECT_EQ(values, (std::vector<std::string>{"Bearer abc", "Bearer def"}));
}

}  // namespace
}  // namespace vek_cli::serve
