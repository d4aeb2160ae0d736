// vek serve under an address-space limit (RLIMIT_AS) on a file whose one entry decodes to far
// more than the limit: its pixels and its PNG are sent in pieces, never held whole, so every
// answer comes out whole and the server goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "serve_process.h"
#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// 400 MB of indices, ten times the limit of what the server may reserve beside its threads'
// stacks.
constexpr unsigned W = 20000, H = 20000;
constexpr unsigned long LIMIT = 256ul << 20;
// Every PAINTED-th row holds a run; the others are blank.
constexpr unsigned PAINTED = 997;
constexpr unsigned RUN_FIRST = 100, RUN = 300;

// The index of pixel (x, y) of the entry.
std::uint8_t pixel(unsigned x, unsigned y) {
  if (y % PAINTED != 0 || x < RUN_FIRST || x >= RUN_FIRST + RUN) return 0;
  return static_cast<std::uint8_t>(1 + (x + y) % 250);
}

// The entry's records: a run on every PAINTED-th row, the others blank.
Bytes large_entry() {
  Bytes records;
  for (unsigned y = 0; y < H; ++y) {
    if (y % PAINTED != 0) {
      records.insert(records.end(), {0xff, 0xff});
      continue;
    }
    records.insert(records.end(), {RUN_FIRST & 0xff, RUN_FIRST >> 8, RUN & 0xff, RUN >> 8});
    for (unsigned x = RUN_FIRST; x < RUN_FIRST + RUN; ++x) records.push_back(pixel(x, y));
  }
  return records;
}

class ServeMemory : public testing::Test {
 protected:
  void SetUp() override {
    // The sanitizers and valgrind reserve far more address space for themselves.
    if (SANITIZED || !starting_wrapper().empty()) GTEST_SKIP() << "under a sanitizer or wrapper";
    VekFile f;
    f.width = W;
    f.height = H;
    f.add_entry(large_entry());
    write_file(vek, f.bytes());
  }

  TempDir dir;
  const std::string vek = dir.path("large.vek");
};

TEST_F(ServeMemory, AnEntryTenTimesTheLimitIsSentWholeInPieces) {
  ServeProcess server({vek}, dir, {"TMPDIR=" + dir.path("")}, LIMIT);
  ASSERT_NE(server.port(), 0) << server.line();
  auto client = server.client();
  const struct {
    const char* path;
    bool indices;  // else a PNG
  } cases[] = {
      {"/api/entries/0/indices", true},
      {"/api/indices?first=0&count=4", true},
      {"/api/entries/0.png", false},
      {"/api/sheet.png?columns=1", false},
  };
  for (const auto& c : cases) {
    // The answer is looked at as it comes, a piece at a time: the test holds no 400 MB either.
    std::size_t got = 0;
    std::size_t wrong = 0;
    std::string start;
    const auto res = client->Get(c.path, [&](const char* data, std::size_t length) {
      for (std::size_t i = 0; c.indices && i < length; ++i) {
        const std::size_t at = got + i;
        if (static_cast<std::uint8_t>(data[i]) != pixel(at % W, static_cast<unsigned>(at / W))) {
          ++wrong;
        }
      }
      if (start.size() < 8) start.append(data, std::min<std::size_t>(length, 8 - start.size()));
      got += length;
      return true;
    });
    ASSERT_TRUE(res) << c.path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << c.path;
    if (c.indices) {
      EXPECT_EQ(got, std::size_t{W} * H) << c.path;
      EXPECT_EQ(wrong, 0u) << c.path;
    } else {
      EXPECT_EQ(start, "\x89PNG\r\n\x1a\n") << c.path;
      EXPECT_GT(got, std::size_t{W} * H / PAINTED) << c.path;
    }
  }
  EXPECT_EQ(client->Get("/api/file")->status, 200);
  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
}

}  // namespace
}  // namespace vek::test
