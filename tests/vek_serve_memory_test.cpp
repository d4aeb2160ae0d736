// vek serve under an address-space limit (RLIMIT_AS) on a file whose one entry decodes to far
// more than the limit: its pixels and its PNG are sent in pieces, never held whole, so every
// answer comes out whole and the server goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "put_pack_runs.h"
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

// The index of pixel (x, y) of the entry; SHIFT gives another picture of the same shape.
std::uint8_t pixel(unsigned x, unsigned y, unsigned shift = 0) {
  if (y % PAINTED != 0 || x < RUN_FIRST || x >= RUN_FIRST + RUN) return 0;
  return static_cast<std::uint8_t>(1 + (x + y + shift) % 250);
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
    original = f.bytes();
    write_file(vek, original);
  }

  TempDir dir;
  const std::string vek = dir.path("large.vek");
  Bytes original;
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

TEST_F(ServeMemory, ASaveTenTimesTheLimitGoesThroughAScratchFileAndKeepsItsUndo) {
  // With the undo: its pictures are read and compressed a row at a time, so the save stays
  // within the limit that the picture is ten times.
  ServeProcess server({vek}, dir, {"TMPDIR=" + dir.path("")}, LIMIT);
  ASSERT_NE(server.port(), 0) << server.line();
  auto client = server.client();
  const auto read =
      client->Get("/api/entries/0/indices", [](const char*, std::size_t) { return true; });
  ASSERT_TRUE(read);
  // The new picture, made a row at a time as the client sends it.
  const std::size_t length = std::size_t{W} * H;
  std::vector<char> row(W);
  const auto res = client->Put(
      "/api/entries/0?grow=1", {{"If-Match", read->get_header_value("ETag")}}, length,
      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        const auto y = static_cast<unsigned>(offset / W);
        for (unsigned x = 0; x < W; ++x) row[x] = static_cast<char>(pixel(x, y, 7));
        return sink.write(row.data(), row.size());
      },
      "application/octet-stream");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200) << res->body;
  std::size_t got = 0;
  std::size_t wrong = 0;
  const auto after = client->Get("/api/entries/0/indices", [&](const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++got) {
      if (static_cast<std::uint8_t>(data[i]) != pixel(got % W, static_cast<unsigned>(got / W), 7)) {
        ++wrong;
      }
    }
    return true;
  });
  ASSERT_TRUE(after);
  EXPECT_EQ(got, length);
  EXPECT_EQ(wrong, 0u);
  const RunResult end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.err, "");
  // The undo, applied (outside the limit), gives the file back as it was, byte for byte: the
  // new picture took the old one's place, and the old one comes back there.
  ASSERT_NE(read_file(vek), original);
  const RunResult undone = run_vek({}, {"undo", vek});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_TRUE(undone.out.ends_with(": 1 entry\n")) << undone.out;
  EXPECT_EQ(read_file(vek), original);
}

}  // namespace
}  // namespace vek::test
