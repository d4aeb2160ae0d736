// vek serve's conduct towards its connections: a client that sends its request too slowly is
// cut off while the others are answered, and a stop lets the save in progress finish.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "put_pack_runs.h"
#include "serve_process.h"
#include "support/waiting.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned W = 8, H = 6;
// The server's workers, all of which the slow clients hold.
constexpr int WORKERS = 8;
// The time a request may take to arrive whole, set small for these tests (the server's own is
// 10 s).
constexpr std::chrono::milliseconds LIMIT{1000};

// The setting of the server's environment that makes `limit` its request limit.
std::string limit_of(std::chrono::milliseconds limit) {
  return "VEK_TEST_REQUEST_LIMIT_MS=" + std::to_string(limit.count());
}

// A connection made and written by hand, so that a request can be sent a few bytes at a time.
class RawConnection {
 public:
  /// Connects to PORT on 127.0.0.1 from SOURCE, a loopback address.
  explicit RawConnection(int port, const char* source = "127.0.0.1")
      : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return;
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
  // What the server answers, up to its end of the connection (a minute at most: a hung
  // server's bound).
  std::string answer() {
    std::string answer;
    eventually([&] { return ended(answer); });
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
  ServeProcess server({vek}, dir, {limit_of(LIMIT)});
  ASSERT_NE(server.port(), 0) << server.line();
  const std::string request = listing_request(server);

  // One slow client for each worker, each sending a byte every tenth of a second: never long
  // enough between bytes for a wait to time out (5 s), and too slowly for the request to
  // arrive within the limit.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < WORKERS; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->connected());
  }
  std::future<int> patient;

  // Ten times the limit in bytes, and still not the whole of the request.
  const std::size_t most = 100;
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
    // A client that asks once the slow ones have begun is answered once a worker is free.
    if (sent == 0) {
      patient = std::async(std::launch::async, [&server] {
        auto res = server.client()->Get("/api/file");
        return res ? res->status : -1;
      });
    }
    std::this_thread::sleep_for(100ms);  // how slow the clients are, not a wait for anything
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
  ServeProcess server({vek}, dir, {limit_of(2 * LIMIT)});
  ASSERT_NE(server.port(), 0) << server.line();
  std::string request = listing_request(server);
  request.erase(request.find("Connection: close\r\n"), std::string("Connection: close\r\n").size());
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // The request comes in three pieces, a quarter of the limit apart: its line and headers well
  // within the 2 s the first request's may take. The pauses are the client's slowness, not
  // waits for anything.
  const std::size_t third = request.size() / 3;
  std::string early;
  for (const std::size_t at : {std::size_t{0}, third}) {
    ASSERT_TRUE(connection.send(request.substr(at, third)));
    std::this_thread::sleep_for(LIMIT / 4);
    ASSERT_FALSE(connection.ended(early)) << "cut off after " << at + third << " bytes: " << early;
  }
  ASSERT_TRUE(connection.send(request.substr(2 * third)));
  std::string first;
  ASSERT_TRUE(eventually([&] {
    connection.ended(first);
    return first.find("\"entry_count\":2") != std::string::npos;
  })) << first;
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
  // Kept alive, it may wait longer than that for its next request (5 s): the head limit runs
  // from the next request's first byte.
  std::this_thread::sleep_for(5 * LIMIT / 2);
  ASSERT_TRUE(connection.send(listing_request(server)));
  const std::string answer = connection.answer();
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
  // The second asks for the connection's end.
  const std::string answer = connection.answer();
  const auto second = answer.find("HTTP/1.1 200 OK\r\n", 1);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(second, std::string::npos) << answer;
}

TEST_F(ServeConnections, ARefusedRequestsBodyIsNotReadAsTheNextRequest) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // A body that reads as a request of its own, were it taken for the next one.
  const std::string body = "GET /nothing HTTP/1.1\r\n\r\n" + std::string(5000, 'x');
  struct Refused {
    const char* why;
    std::string headers;
    const char* status;
  };
  const std::vector<Refused> refusals = {
      {"a wrong token", host + "Authorization: Bearer 0123\r\n", "HTTP/1.1 403 "},
      {"no token", host, "HTTP/1.1 403 "},
      {"a page elsewhere",
       host + "Authorization: Bearer " + server.token() + "\r\nOrigin: http://example.com\r\n",
       "HTTP/1.1 403 "},
  };
  for (const Refused& refused : refusals) {
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(
        "PUT /api/entries/0 HTTP/1.1\r\n" + refused.headers +
        "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body + listing_request(server)));
    const std::string answer = connection.answer();
    EXPECT_TRUE(answer.starts_with(refused.status)) << refused.why << ": " << answer;
    const auto second = answer.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << refused.why << ": " << answer;
    EXPECT_TRUE(answer.substr(second).starts_with("HTTP/1.1 200 OK\r\n"))
        << refused.why << ": " << answer.substr(second);
    EXPECT_NE(answer.find("\"entry_count\":2", second), std::string::npos) << refused.why;
  }
  EXPECT_EQ(server.stop(SIGTERM).status, 0);
}

TEST_F(ServeConnections, AStopEndsTheServerWhileConnectionsWaitForRequests) {
  for (int signal : {SIGINT, SIGTERM}) {
    ServeProcess server({vek}, dir);
    ASSERT_NE(server.port(), 0) << server.line();
    // One connection kept alive after an answer, one that has sent nothing, one half-way
    // through its request: each holds a worker waiting for bytes.
    RawConnection kept(server.port()), silent(server.port()), halfway(server.port());
    ASSERT_TRUE(kept.connected() && silent.connected() && halfway.connected());
    std::string first = listing_request(server);
    first.erase(first.find("Connection: close\r\n"), std::string("Connection: close\r\n").size());
    ASSERT_TRUE(kept.send(first));
    std::string answered;
    ASSERT_TRUE(eventually([&] {
      kept.ended(answered);
      return answered.find("\"entry_count\":2") != std::string::npos;
    })) << answered;
    const std::string request = listing_request(server);
    ASSERT_TRUE(halfway.send(request.substr(0, request.size() / 2)));

    const RunResult end = server.stop(signal);
    EXPECT_EQ(end.status, 0) << signal;
    EXPECT_EQ(end.err, "") << signal;
    EXPECT_EQ(halfway.answer(), "") << "a request not arrived whole is not begun";
    EXPECT_EQ(silent.answer(), "");
  }
}

// Another program holding the file's lock, in a child process until the object goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, short type) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_ends[1]);
      const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock whole {};
      whole.l_type = type;
      whole.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0) ::_exit(1);
      char byte = 0;
      // Held until the parent closes its end (or ends).
      while (::read(pipe_ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(pipe_ends[0]);
    release_ = pipe_ends[1];
  }
  ~LockHolder() {
    ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Whether a thread of process `pid` pauses between tries for a lock.
bool some_thread_pauses(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool pauses = false;
  while (const dirent* task = ::readdir(dir)) {
    if (task->d_name[0] == '.') continue;
    const std::optional<long> call =
        system_call_of(pid, static_cast<pid_t>(std::atoi(task->d_name)));
    pauses = pauses || call == SYS_clock_nanosleep || call == SYS_nanosleep;
  }
  ::closedir(dir);
  return pauses;
}

// A save of entry 0, with the version the page read.
int save_of(const ServeProcess& server, const Bytes& picture) {
  auto client = server.client();
  const auto read = client->Get("/api/entries/0/indices");
  if (!read) return -1;
  auto res = client->Put("/api/entries/0?grow=1", {{"If-Match", read->get_header_value("ETag")}},
                         body_of(picture), "application/octet-stream");
  return res ? res->status : -1;
}

TEST_F(ServeConnections, AFileInUseByAnotherProgramIsRefusedWith503AndRetryAfter) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  const Bytes before = read_file(vek);
  const struct stat st = stat_of(vek.c_str());
  struct Case {
    const char* what;
    short held;  // the other program's lock
    bool save;   // else a read
  };
  const Case cases[] = {{"a read while another program writes", F_WRLCK, false},
                        {"a save while another program reads", F_RDLCK, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = server.client();
    // The version is read before the other program takes the lock.
    const auto read = client->Get("/api/entries/0/indices");
    ASSERT_TRUE(read);
    const LockHolder holder(vek, c.held);
    ASSERT_TRUE(eventually([&] { return locks_on(st).held == 1; }));
    const auto res =
        c.save
            ? client->Put("/api/entries/0?grow=1", {{"If-Match", read->get_header_value("ETag")}},
                          body_of(sample_image(W, H, 40)), "application/octet-stream")
            : client->Get("/api/file");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Retry-After"), "1");
    EXPECT_EQ(nlohmann::json::parse(res->body),
              nlohmann::json({{"error", vek + " is in use by another program; try again"}}));
  }
  EXPECT_EQ(read_file(vek), before);
  // With the lock let go, the same requests are answered.
  EXPECT_EQ(save_of(server, sample_image(W, H, 41)), 200);
  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
}

TEST_F(ServeConnections, AStopWhileASaveWaitsForTheLockEndsTheServerAndLeavesTheFileWhole) {
  for (int signal : {SIGINT, SIGTERM}) {
    ServeProcess server({vek}, dir);
    ASSERT_NE(server.port(), 0) << server.line();
    const Bytes before = read_file(vek);
    const struct stat st = stat_of(vek.c_str());
    const LockHolder holder(vek, F_RDLCK);
    ASSERT_TRUE(eventually([&] { return locks_on(st).held == 1; }));
    auto save =
        std::async(std::launch::async, [&] { return save_of(server, sample_image(W, H, 50)); });
    // The read before the save is let through (a shared lock); the save pauses between tries.
    ASSERT_TRUE(eventually([&] { return some_thread_pauses(server.pid()); }))
        << "the save never waited for the lock";
    const RunResult end = server.stop(signal);
    EXPECT_EQ(end.status, 0) << signal;
    EXPECT_EQ(end.err, "") << signal;
    // Refused as the stop came, or at the wait's bound on a machine slow to send the signal.
    EXPECT_EQ(save.get(), 503) << signal;
    EXPECT_EQ(read_file(vek), before) << signal;
  }
}

// The connections a client, and all clients, may hold open while their requests have not
// come: a new one makes the one waiting longest give way.
TEST_F(ServeConnections, ConnectionsBeyondTheLimitsMakeTheLongestWaitingGiveWay) {
  const struct {
    const char* what;
    std::vector<int> from;   // per connection, in order: the source 127.0.0.N
    std::vector<int> ended;  // the connections the server ends
  } cases[] = {
      {"sixteen of one client", std::vector<int>(16, 1), {}},
      {"seventeen of one client", std::vector<int>(17, 1), {0}},
      {"a second client beside a full one",
       [] {
         std::vector<int> from(16, 1);
         from.push_back(2);
         return from;
       }(),
       {}},
      {"sixty-five of five clients",
       [] {
         std::vector<int> from;
         for (int n = 1; n <= 5; ++n) from.insert(from.end(), 13, n);
         return from;
       }(),
       // The probe makes another give way: the longest waiting of a client that holds the most
       // (127.0.0.2, 13 to the first's 12 by then).
       {0, 13}},
  };
  for (const auto& c : cases) {
    ServeProcess server({vek}, dir);
    ASSERT_NE(server.port(), 0) << server.line();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int n : c.from) {
      const std::string source = "127.0.0." + std::to_string(n);
      open.push_back(std::make_unique<RawConnection>(server.port(), source.c_str()));
      ASSERT_TRUE(open.back()->connected()) << c.what;
    }
    // Ended or not, every connection's state is known once one made after the last is
    // answered: the server takes connections in turn. It is one more of them all, from a
    // client of its own.
    RawConnection probe(server.port(), "127.0.0.200");
    ASSERT_TRUE(probe.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(probe.answer().starts_with("HTTP/1.1 200 OK\r\n")) << c.what;
    std::vector<int> ended;
    std::string ignored;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i]->ended(ignored)) ended.push_back(static_cast<int>(i));
    }
    // The silent ones are all ended 2 s after they came; the test says nothing past that.
    if (std::chrono::steady_clock::now() - start > 1500ms) GTEST_SKIP() << "too slow to tell";
    EXPECT_EQ(ended, c.ended) << c.what;
  }
}

// Slow and silent clients without the token hold no worker: a request with it is answered at
// once beside 200 of them (the bench measures how soon; here the bound is the client's 4 s,
// where before their fix a request waited 3.5 s beside 8 silent ones and failed beside 64 slow
// ones).
TEST_F(ServeConnections, ARequestWithTheTokenIsAnsweredBeside200SlowOrSilentClients) {
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();
  const std::string head =
      "GET /api/file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 200; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i % 20);
    crowd.push_back(std::make_unique<RawConnection>(server.port(), source.c_str()));
    ASSERT_TRUE(crowd.back()->connected());
    // Half send the start of a request without the token, and never its end.
    if (i % 2 == 1) {
      ASSERT_TRUE(crowd.back()->send(head.substr(0, 10 + i % 20)));
    }
  }
  auto client = server.client();
  client->set_read_timeout(4, 0);
  client->set_write_timeout(4, 0);
  for (int round = 0; round < 3; ++round) {
    const auto res = client->Get("/api/file");
    ASSERT_TRUE(res) << "round " << round << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    // The crowd speaks again between rounds: still without the token, still not whole.
    for (auto& one : crowd) one->send("x");
  }
  // Beyond the 64 a server keeps, the crowd was ended.
  std::string ignored;
  const auto ended = std::count_if(crowd.begin(), crowd.end(),
                                   [&](const auto& one) { return one->ended(ignored); });
  EXPECT_GE(ended, 200 - 64);
  EXPECT_EQ(server.stop(SIGTERM).status, 0);
}

TEST_F(ServeConnections, AServerStartingOnAFileInUseWaitsASecondAtMostThenSaysWhy) {
  const struct stat st = stat_of(vek.c_str());
  const LockHolder holder(vek, F_WRLCK);
  ASSERT_TRUE(eventually([&] { return locks_on(st).held == 1; }));
  const RunResult r = run_vek({}, {"serve", vek, "--port", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vek: " + vek + " is in use by another program; try again\n");
}

}  // namespace
}  // namespace vek::test
