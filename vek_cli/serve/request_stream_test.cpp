#include "vek_cli/serve/request_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vek_cli::serve {
namespace {

using namespace std::chrono_literals;

// Two connected sockets: the stream reads one, the test writes and reads the other.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~Pair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

TEST(RequestStream, ReadsWhatWasSentInOrderAcrossSmallAndLargeReads) {
  Pair pair;
  RequestStream stream(pair.ends[0], 1s, 1s);
  stream.start_request(RequestStream::Clock::now() + 10s);
  const std::string sent = "GET / HTTP/1.1\r\n" + std::string(9000, 'x');
  ASSERT_EQ(::send(pair.ends[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));

  std::string got;
  char byte = 0;
  while (got.size() < 16 && stream.read(&byte, 1) == 1) got += byte;
  EXPECT_EQ(got, "GET / HTTP/1.1\r\n");
  EXPECT_TRUE(stream.has_buffered());  // the rest of the first read waits in the buffer
  std::string body(sent.size() - got.size(), '\0');
  for (std::size_t at = 0; at < body.size();) {
    const ssize_t n = stream.read(body.data() + at, body.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got + body, sent);
  EXPECT_FALSE(stream.has_buffered());
}

TEST(RequestStream, ARequestPastItsDeadlineIsCutOffBothWays) {
  Pair pair;
  RequestStream stream(pair.ends[0], 5s, 5s);
  stream.start_request(RequestStream::Clock::now() + 200ms);
  ASSERT_EQ(::send(pair.ends[1], "GE", 2, 0), 2);
  char buffer[8];
  EXPECT_EQ(stream.read(buffer, sizeof buffer), 2);
  // Nothing more comes: the read gives up at the deadline, not after the wait of 5 s.
  const auto start = RequestStream::Clock::now();
  EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
  EXPECT_LT(RequestStream::Clock::now() - start, 4s);
  EXPECT_TRUE(stream.cut_off());
  EXPECT_EQ(stream.write("HTTP/1.1 400", 12), -1);
  EXPECT_EQ(::recv(pair.ends[1], buffer, sizeof buffer, 0), 0);  // the peer sees the end
}

}  // namespace
}  // namespace vek_cli::serve
