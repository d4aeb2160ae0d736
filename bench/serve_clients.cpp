// Clients of vek serve on loopback, for bench/vek_serve.sh: CLIENTS threads, each on its own
// kept-alive connection, asking for the indices of entries picked at random for SECONDS.
//   serve_clients PORT TOKEN ENTRIES CLIENTS SECONDS
// Prints the requests answered, requests a second, the median and 99th percentile latency,
// and the requests that failed.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: serve_clients PORT TOKEN ENTRIES CLIENTS SECONDS\n");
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
        if (!res || res->status != 200) ++bad;
        mine.push_back(ms);
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      failed += bad;
    });
  }
  for (std::thread& thread : threads) thread.join();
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
