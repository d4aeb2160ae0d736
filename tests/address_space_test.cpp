// Both tools under a small address-space limit (RLIMIT_AS) on an entry far larger than it: the
// files stream through windows, so the limit never comes into play, and no failure to get
// memory may end a run with a signal or text on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

constexpr unsigned long LIMIT = 40ul << 20;
constexpr unsigned WIDTH = 8000, HEIGHT = 12288;  // 94 MiB, rows across window edges

class AddressSpace : public testing::Test {
 protected:
  void SetUp() override {
    // The sanitizers reserve terabytes of address space for themselves.
    if (SANITIZED) GTEST_SKIP() << "built with AddressSanitizer";
    image = sample_image(WIDTH, HEIGHT, 1);
    f.width = WIDTH;
    f.height = HEIGHT;
    f.add_entry(reference_entry(image, WIDTH, HEIGHT));
    f.add_entry(reference_entry(Bytes(std::size_t{WIDTH} * HEIGHT, 0), WIDTH, HEIGHT));
    write_file(vek, f.bytes());
  }

  RunResult limited(const std::vector<std::string>& argv) {
    RunOptions options;
    options.address_space_limit = LIMIT;
    return run(argv, options);
  }

  TempDir dir;
  Bytes image;
  VekFile f;
  const std::string vek = dir.path("big.vek");
  const std::string raw = dir.path("big.raw");
};

TEST_F(AddressSpace, GrabVekExtractsAnEntryLargerThanTheLimit) {
  const RunResult r = limited({grab_vek_path(), vek, "0", raw});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Data dumped to file " + raw + "\nWidth: 8000, Height: 12288\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(raw) == image) << "the entry comes out whole";
}

TEST_F(AddressSpace, PokeVekWritesAnEntryLargerThanTheLimit) {
  // Blank margins made wider: the encoding is shorter and fits the entry's room.
  Bytes edited = image;
  for (std::size_t y = 0; y < HEIGHT; ++y) std::fill_n(edited.begin() + y * WIDTH, 100, 0);
  write_file(raw, edited);
  const Patch expected = reference_patch(f.bytes(), 0, edited, WIDTH, HEIGHT);
  ASSERT_EQ(expected.outcome, Outcome::ok);
  const RunResult r = limited({poke_vek_path(), vek, "0", raw, "8000", "12288"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(vek) == expected.file) << "the entry is written whole";
}

}  // namespace
}  // namespace vek::test
