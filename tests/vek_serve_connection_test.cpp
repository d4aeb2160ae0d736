// vek serve's conduct towards its connections: a client that sends its request too slowly is
// cut off while the others are answered, and a stop lets the save in progress finish.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "put_pack_runs.h"
#include "serve_process.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned W = 8, H = 6;
// The server's workers, all of which the slow clients hold.
constexpr int WORKERS = 8;

// A connection made and written by hand, so that a request can be sent a few bytes at a time.
class RawConnection {
 public:
  explicit RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(socket_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Whether the server has ended the connection; what it sent before is added to `answer`.
  bool ended(std::string& answer) {
    for (;;) {
      pollfd waiting{socket_, POLLIN, 0};
      if (::poll(&waiting, 1, 0) <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // What the server answers within `wait`, up to its end of the connection.
  std::string answer_within(std::chrono::milliseconds wait) {
    std::string answer;
    for (const auto give_up = Clock::now() + wait; Clock::now() < give_up;) {
      if (ended(answer)) break;
      std::this_thread::sleep_for(10ms);
    }
    return answer;
  }

 private:
  int socket_;
  bool connected_ = false;
};

class ServeConnections : public testing::Test {
 protected:
  ServeConnections() {
    VekFile f;
    f.width = W;
    f.height = H;
    for (unsigned i = 0; i < 2; ++i) f.add_entry(reference_entry(sample_image(W, H, 7 + i), W, H));
    write_file(vek, f.bytes());
  }

  // A whole request for the listing, as a browser would send it.
  std::string listing_request(const ServeProcess& server) const {
    return "GET /api/file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nAuthorization: Bearer " + server.token() + "\r\nConnection: close\r\n\r\n";
  }

  TempDir dir;
  const std::string vek = dir.path("served.vek");
};

TEST_F(ServeConnections, ClientsSendingTooSlowlyAreCutOffAndOthersAreThenAnswered) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  const std::string request = listing_request(server);

  // One slow client for each worker, each sending a byte every half second: never long
  // enough between bytes for a wait to time out, and too slowly for the request to arrive.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < WORKERS; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->connected());
  }
  // A client that asks in the meantime is answered once a worker is free again.
  auto patient = std::async(std::launch::async, [&server] {
    std::this_thread::sleep_for(1s);
    auto res = server.client()->Get("/api/file");
    return res ? res->status : -1;
  });

  // Twenty seconds of bytes, twice the time a request may take, and still not the whole of it.
  const std::size_t most = 40;
  ASSERT_GT(request.size(), most);
  std::vector<bool> ended(slow.size(), false);
  std::vector<std::string> answers(slow.size());
  for (std::size_t sent = 0; sent < most && std::count(ended.begin(), ended.end(), true) < WORKERS;
       ++sent) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (!ended[i]) {
        ended[i] = slow[i]->ended(answers[i]) || !slow[i]->send(request.substr(sent, 1));
      }
    }
    std::this_thread::sleep_for(500ms);
  }
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_TRUE(ended[i]) << "slow client " << i << " is still connected";
    EXPECT_EQ(answers[i], "") << "slow client " << i;
  }
  EXPECT_EQ(patient.get(), 200);
  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
}

TEST_F(ServeConnections, ARequestArrivingInPiecesWithinTheLimitIsAnswered) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  const std::string request = listing_request(server);
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // Idle for a while first (within the 5 s a connection may wait for its first request): the
  // limit runs from the request's first byte, not the connection's. The request then comes in
  // three pieces 3.5 s apart: 7 s from its first byte, 11 s from the connection's.
  std::this_thread::sleep_for(4s);
  const std::size_t third = request.size() / 3;
  std::string early;
  for (const std::size_t at : {std::size_t{0}, third}) {
    ASSERT_TRUE(connection.send(request.substr(at, third)));
    std::this_thread::sleep_for(3500ms);
    ASSERT_FALSE(connection.ended(early)) << "cut off after " << at + third << " bytes: " << early;
  }
  ASSERT_TRUE(connection.send(request.substr(2 * third)));
  const std::string answer = connection.answer_within(10s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("\"entry_count\":2"), std::string::npos) << answer;
}

TEST_F(ServeConnections, RequestsSentTogetherAreAnsweredInTurn) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  std::string first = listing_request(server);
  first.erase(first.find("Connection: close\r\n"), std::string("Connection: close\r\n").size());
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.send(first + listing_request(server)));
  // Well within the time a connection is kept waiting for a next request that has not come.
  const std::string answer = connection.answer_within(3s);
  const auto second = answer.find("HTTP/1.1 200 OK\r\n", 1);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(second, std::string::npos) << answer;
}

// Whether another process waits for a lock on the file with this inode.
bool someone_waits_for(ino_t inode) {
  std::ifstream locks("/proc/locks");
  // Built up a piece at a time: g++ 12 warns falsely of overlap on `":" + ... + " "`.
  std::string of_inode(1, ':');
  of_inode += std::to_string(inode);
  of_inode += ' ';
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(of_inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(ServeConnections, AStopDuringASaveLetsTheSaveFinishThenEndsWithZero) {
  for (int signal : {SIGINT, SIGTERM}) {
    ServeProcess server({vek}, dir);
    ASSERT_NE(server.port(), 0) << server.line();
    auto client = server.client();
    const auto read = client->Get("/api/entries/0/indices");
    ASSERT_TRUE(read);
    const Bytes edited = sample_image(W, H, 30 + static_cast<unsigned>(signal));

    // The save is held waiting for the file's lock, which this test takes first.
    const int held = ::open(vek.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    auto save = std::async(std::launch::async, [&] {
      auto res = server.client()->Put("/api/entries/0?grow=1",
                                      {{"If-Match", read->get_header_value("ETag")}},
                                      body_of(edited), "application/octet-stream");
      return res ? res->status : -1;
    });
    for (int i = 0; i < 1000 && !someone_waits_for(st.st_ino); ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(someone_waits_for(st.st_ino)) << "the save never waited for the lock";

    ASSERT_EQ(::kill(server.pid(), signal), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(save.wait_for(0s), std::future_status::timeout) << "the save ended before the lock";
    ::close(held);  // lets go of the lock
    EXPECT_EQ(save.get(), 200) << signal;
    const RunResult end = server.stop(SIGTERM);
    EXPECT_EQ(end.status, 0) << signal;
    EXPECT_EQ(end.err, "") << signal;

    const std::string raw = dir.path("grabbed.raw");
    ASSERT_EQ(run({grab_vek_path(), vek, "0", raw}).status, 0);
    EXPECT_EQ(read_file(raw), edited) << signal;
  }
}

}  // namespace
}  // namespace vek::test
