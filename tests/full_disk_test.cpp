// Writes that fail as on a full disk: a file size limit (RLIMIT_FSIZE) on the run, and
// /dev/full. Each is reported, never taken for success, and a patch leaves the file unchanged.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    f = canonical_file(200, 50, sample_images(200, 50, 2, 1));  // entry 1 stored last
    write_file(vek, f.bytes());
  }

  RunOptions limited_to(std::size_t bytes) {
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
  }

  TempDir dir;
  VekFile f;
  const std::string vek = dir.path("pics.vek");
  const std::string raw = dir.path("pic.raw");
};

TEST_F(FullDisk, GrabReportsAWriteCutShortByTheLimit) {
  // Limits below the image's 10000 bytes, at a window's edge and inside one.
  for (std::size_t limit : {0, 1, 4096, 9999}) {
    const RunResult r = run({grab_vek_path(), vek, "0", raw}, limited_to(limit));
    EXPECT_EQ(r.out, "Couldn't write " + raw + "\n  Exiting!!!\n") << limit;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1) << "a failure, not SIGXFSZ";
  }
  const RunResult enough = run({grab_vek_path(), vek, "0", raw}, limited_to(10000));
  EXPECT_EQ(enough.status, 0);
  EXPECT_EQ(read_file(raw), sample_image(200, 50, 1));
}

TEST_F(FullDisk, GrabToDevFull) {
  const RunResult r = run({grab_vek_path(), vek, "1", "/dev/full"});
  EXPECT_EQ(r.out, "Couldn't write /dev/full\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(FullDisk, AGrowingLastEntryStopsBeforeItsFirstByte) {
  const Bytes dense(200 * 50, 0x5A);  // 204 bytes a row: longer than the stored entry
  write_file(raw, dense);
  const Bytes before = read_file(vek);
  const std::size_t grown = f.body_offset() + f.slots[1] + 204 * 50;
  ASSERT_GT(grown, before.size());
  for (std::size_t limit : {before.size(), before.size() + 1, grown - 1}) {
    const RunResult r = run({poke_vek_path(), vek, "1", raw, "200", "50"}, limited_to(limit));
    EXPECT_EQ(r.out, "Couldn't write " + vek + "\n  Exiting!!!\n") << limit;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(vek), before) << "limit " << limit;
  }
  const RunResult r = run({poke_vek_path(), vek, "1", raw, "200", "50"}, limited_to(grown));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(vek).size(), grown);
}

TEST_F(FullDisk, APatchInsideTheFileBeyondTheLimitChangesNothing) {
  const Bytes before = read_file(vek);
  write_file(raw, sample_image(200, 50, 3));
  const RunResult r =
      run({poke_vek_path(), vek, "1", raw, "200", "50"}, limited_to(f.body_offset() + f.slots[1]));
  EXPECT_EQ(r.out, "Couldn't write " + vek + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek), before);
}

}  // namespace
}  // namespace vek::test
