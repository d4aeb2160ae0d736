// Clients of vek serve on loopback, for bench/vek_serve.sh: CLIENTS threads, each on its own
// kept-alive connection, asking for the indices of entries picked at random for SECONDS.
//   serve_clients PORT TOKEN ENTRIES CLIENTS SECONDS [CROWD]
// With CROWD, as many connections without the token are held open meanwhile, from 20 loopback
// addresses: half silent, half sending the start of a request a byte every half second, each
// made again at once when the server ends it.
// Prints the requests answered, requests a second, the median and 99th percentile latency,
// and the requests that failed.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connection from 127.0.1.N to the server; -1 when it cannot be made.
int connect_from(int n, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000100u + static_cast<unsigned>(n));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server ended the connection (what it sent is dropped).
bool ended(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return false;
  char buffer[512];
  return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
}

// Holds CROWD connections without the token until END, making again each one the server ends;
// gives the number of connections made.
template <typename Clock>
unsigned long hold_crowd(int port, unsigned crowd, typename Clock::time_point end) {
  const std::string start =
      "GET /api/file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
  std::vector<int> fds(crowd, -1);
  std::vector<std::size_t> sent(crowd, 0);
  unsigned long made = 0;
  while (Clock::now() < end) {
    for (unsigned i = 0; i < crowd; ++i) {
      if (fds[i] >= 0 && ended(fds[i])) {
        ::close(fds[i]);
        fds[i] = -1;
      }
      if (fds[i] < 0) {
        fds[i] = connect_from(1 + static_cast<int>(i % 20), port);
        sent[i] = 0;
        ++made;
      }
      if (fds[i] >= 0 && i % 2 == 1) {
        const char byte = sent[i] < start.size() ? start[sent[i]] : 'x';
        ::send(fds[i], &byte, 1, MSG_NOSIGNAL);
        ++sent[i];
      }
    }
    // The slow half's pace: a byte each half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: serve_clients PORT TOKEN ENTRIES CLIENTS SECONDS [CROWD]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string token = argv[2];
  const unsigned entries = static_cast<unsigned>(std::atoi(argv[3]));
  const unsigned clients = static_cast<unsigned>(std::atoi(argv[4]));
  const double seconds = std::atof(argv[5]);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const unsigned crowd = argc == 7 ? static_cast<unsigned>(std::atoi(argv[6])) : 0;
  unsigned long crowd_made = 0;
  std::thread crowd_thread;
  if (crowd > 0) {
    crowd_thread = std::thread([&] { crowd_made = hold_crowd<Clock>(port, crowd, end); });
    // The crowd is there before the clients ask.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::mutex mutex;
  std::vector<double> latencies;
  unsigned long failed = 0;
  std::vector<std::thread> threads;
  for (unsigned c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_bearer_token_auth(token.c_str());
      std::mt19937 random(c + 1);
      std::vector<double> mine;
      unsigned long bad = 0;
      while (Clock::now() < end) {
        const std::string path = "/api/entries/" + std::to_string(random() % entries) + "/indices";
        const Clock::time_point asked = Clock::now();
        const auto res = client.Get(path);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        // The first few failures of each client are told, with what failed.
        if ((!res || res->status != 200) && bad++ < 3) {
          std::fprintf(stderr, "failed: %s, status %d\n", httplib::to_string(res.error()).c_str(),
                       res ? res->status : 0);
        }
        mine.push_back(ms);
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      failed += bad;
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (crowd_thread.joinable()) crowd_thread.join();
  if (crowd > 0) {
    std::printf("beside %u connections without the token (%lu made in all):\n", crowd, crowd_made);
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&latencies](double share) {
    return latencies.empty() ? 0.0
                             : latencies[static_cast<std::size_t>(share * (latencies.size() - 1))];
  };
  std::printf(
      "%zu requests in %.1f s from %u clients: %.0f requests/s, latency median %.3f ms, "
      "99th percentile %.3f ms; %lu failed\n",
      latencies.size(), took, clients, latencies.size() / took, at(0.5), at(0.99), failed);
  return failed == 0 ? 0 : 1;
}
