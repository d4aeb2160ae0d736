// vek serve under load, bounded in requests and on loopback: readers at once with saves, no
// request failing, no picture read half old and half new, and the file clean afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "put_pack_runs.h"
#include "serve_process.h"

namespace vek::test {
namespace {

constexpr unsigned W = 32, H = 32, ENTRIES = 16;
constexpr unsigned WRITERS = 2, SAVES = 40, READERS = 6, READS = 150;

// No blank pixel: every picture of an entry encodes to the same length and is put in place.
Bytes picture(unsigned entry, unsigned round) {
  Bytes image(W * H);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(1 + (entry * 31 + round * 7 + i * (round + 1)) % 255);
  }
  return image;
}

// Every picture each entry has had or is being given, as the bodies that carry them: a read
// must give one of them whole.
class Pictures {
 public:
  void add(unsigned entry, const Bytes& image) {
    std::lock_guard lock(mutex_);
    seen_[entry].insert(body_of(image));
  }
  bool known(unsigned entry, const std::string& body) const {
    std::lock_guard lock(mutex_);
    return seen_.at(entry).contains(body);
  }

 private:
  mutable std::mutex mutex_;
  std::map<unsigned, std::set<std::string>> seen_;
};

TEST(ServeLoad, ReadersWhileSavesHappenSeeWholePicturesAndNothingFails) {
  TempDir dir;
  const std::string vek = dir.path("load.vek");
  VekFile f;
  f.width = W;
  f.height = H;
  Pictures pictures;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    f.add_entry(reference_entry(picture(i, 0), W, H));
    pictures.add(i, picture(i, 0));
  }
  write_file(vek, f.bytes());
  ServeProcess server({vek}, dir);
  ASSERT_NE(server.port(), 0) << server.line();

  std::mutex failures_mutex;
  std::vector<std::string> failures;
  const auto failed = [&](const std::string& what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(what);
  };
  std::vector<Bytes> last(ENTRIES);
  for (unsigned i = 0; i < ENTRIES; ++i) last[i] = picture(i, 0);

  std::vector<std::thread> threads;
  for (unsigned w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      auto client = server.client();
      for (unsigned round = 1; round <= SAVES; ++round) {
        const unsigned entry = w + WRITERS * (round % (ENTRIES / WRITERS));
        const auto read = client->Get("/api/entries/" + std::to_string(entry) + "/indices");
        if (!read || read->status != 200) {
          failed("read before save of " + std::to_string(entry));
          continue;
        }
        const Bytes image = picture(entry, round);
        pictures.add(entry, image);
        const auto saved = client->Put("/api/entries/" + std::to_string(entry),
                                       {{"If-Match", read->get_header_value("ETag")}},
                                       body_of(image), "application/octet-stream");
        if (!saved || saved->status != 200) {
          failed("save of " + std::to_string(entry) + ": " + (saved ? saved->body : "no answer"));
          continue;
        }
        last[entry] = image;  // each entry has one writer
      }
    });
  }
  for (unsigned r = 0; r < READERS; ++r) {
    threads.emplace_back([&, r] {
      auto client = server.client();
      std::uint32_t seed = 12345 + r;
      for (unsigned n = 0; n < READS; ++n) {
        seed = seed * 1103515245 + 12345;
        const unsigned entry = (seed >> 16) % ENTRIES;
        if (n % 25 == 0) {
          // A batch: each entry in it whole, the versions listed with them.
          const auto batch = client->Get("/api/indices?first=0&count=" + std::to_string(ENTRIES));
          if (!batch || batch->status != 200 || batch->body.size() != ENTRIES * W * H) {
            failed("batch read");
            continue;
          }
          for (unsigned i = 0; i < ENTRIES; ++i) {
            if (!pictures.known(i, batch->body.substr(i * W * H, W * H)))
              failed("torn picture of " + std::to_string(i));
          }
          continue;
        }
        const auto read = client->Get("/api/entries/" + std::to_string(entry) + "/indices");
        if (!read || read->status != 200) {
          failed("read of " + std::to_string(entry));
          continue;
        }
        if (!pictures.known(entry, read->body)) {
          failed("torn picture of " + std::to_string(entry));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<std::string>{});

  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0) << end.err;
  const RunResult check = run_vek({}, {"check", vek});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  for (unsigned i = 0; i < ENTRIES; ++i) {
    const std::string raw = dir.path("grabbed.raw");
    ASSERT_EQ(run({grab_vek_path(), vek, std::to_string(i), raw}).status, 0);
    EXPECT_EQ(read_file(raw), last[i]) << i;
  }
}

}  // namespace
}  // namespace vek::test
