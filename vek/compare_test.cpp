/*
 * Tests EncodingMatch on files held in memory, with same_bytes() as a cross-check. A table of
 * cases varies the stored bytes and the rows offered, and match_rows() feeds each case to a new
 * matcher and returns its final state. A second test reuses one matcher after a failed read, to
 * show that start() clears what the failure left.
 */
#include "vek/compare.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// The matcher's final state, copied out because the matcher is local to match_rows().
struct Matched {
  bool same = false;
  std::uint32_t rows_same = 0;
  bool read_failed = false;
};

// Adds the rows of `image` to a match on what `file` holds from `offset`.
Matched match_rows(const File& file, std::uint64_t offset, const Bytes& image, unsigned width,
                   unsigned height) {
  EncodingMatch match;
  match.start(file, offset,
              {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)});
  // The loop goes on after a mismatch, so rows_same also shows that rows after the first
  // difference are not counted, even where they would match.
  for (unsigned y = 0; y < height; ++y) match.add_row(&image[std::size_t{y} * width]);
  return {match.same(), match.rows_same(), match.read_failed()};
}

TEST(EncodingMatch, ATableOfStoredBytes) {
  constexpr unsigned W = 300, H = 400;  // an encoding longer than a read
  const Bytes image = test::sample_image(W, H, 7);
  const Bytes stored = test::reference_entry(image, W, H);
  ASSERT_GT(stored.size(), std::size_t{64 * 1024});
  // The first row's two marker bytes give way to a five-byte record for the same pixels: lead 0,
  // run length 1, one zero, and the other 299 pixels left to the tail. Only a comparison of bytes,
  // not of decoded rows, can tell the two apart.
  Bytes blank_row_spelled_out = test::reference_entry(Bytes(W * H, 0), W, H);
  blank_row_spelled_out.erase(blank_row_spelled_out.begin(), blank_row_spelled_out.begin() + 2);
  const Bytes zeros_run = {0, 0, 1, 0, 0};  // lead 0, a run of one zero: not the blank marker
  blank_row_spelled_out.insert(blank_row_spelled_out.begin(), zeros_run.begin(), zeros_run.end());
  const auto changed_at = [&](unsigned y) {
    Bytes other = image;
    // XOR with a non-zero value is sure to change the pixel, here column 150 of row y, so exactly
    // y rows match before the difference.
    other[std::size_t{y} * W + W / 2] ^= 0x5A;
    return other;
  };
  // Puts the entry at offset 7, so that file offsets and buffer positions differ.
  const Bytes prefix = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    std::string what;
    Bytes file;
    Bytes rows;
    bool same;
    std::uint32_t rows_same;
  };
  const auto at_prefix = [&](const Bytes& bytes) {
    Bytes file = prefix;
    file.insert(file.end(), bytes.begin(), bytes.end());
    return file;
  };
  Bytes followed = at_prefix(stored);
  followed.insert(followed.end(), 100, 0xEE);
  const Case cases[] = {
      {"the image's own encoding", at_prefix(stored), image, true, H},
      {"followed by other bytes", followed, image, true, H},
      {"a row changed at the top", at_prefix(stored), changed_at(0), false, 0},
      {"a row changed in the middle", at_prefix(stored), changed_at(H / 2), false, H / 2},
      {"the last row changed", at_prefix(stored), changed_at(H - 1), false, H - 1},
      {"the file cut inside the last record", at_prefix(test::resized(stored, stored.size() - 1)),
       image, false, H - 1},
      {"the file ending before the encoding", prefix, image, false, 0},
      {"a blank image against a record that spells its first row out",
       at_prefix(blank_row_spelled_out), Bytes(W * H, 0), false, 0},
  };
  for (const Case& c : cases) {
    const File file = test::memory_file(c.file);
    const Matched got = match_rows(file, prefix.size(), c.rows, W, H);
    EXPECT_EQ(got.same, c.same) << c.what;
    EXPECT_EQ(got.rows_same, c.rows_same) << c.what;
    // A file that ends too early counts as a difference, not as a failed read.
    EXPECT_FALSE(got.read_failed) << c.what;
    // It says what same_bytes says of the encoding written out.
    const File encoding = test::memory_file(test::reference_entry(c.rows, W, H));
    // The length comes from the encoding of the rows, not from the file, so bytes stored after the
    // entry do not count as a difference.
    const std::uint64_t length = test::reference_entry(c.rows, W, H).size();
    EXPECT_EQ(same_bytes(file, prefix.size(), encoding, 0, length), c.same) << c.what;
  }
}

TEST(EncodingMatch, StartsAfreshOnAnotherFileAndTellsAFailedRead) {
  const Bytes image = test::sample_image(20, 10, 3);
  const File file = test::memory_file(test::reference_entry(image, 20, 10));
  const File closed;  // not open: every read fails
  EncodingMatch match;
  match.start(closed, 0, {20, 10});
  EXPECT_FALSE(match.add_row(image.data()));
  EXPECT_TRUE(match.read_failed());
  EXPECT_FALSE(match.same());
  // The failed read left the matcher refusing rows; those below are accepted only because start()
  // resets both flags.
  match.start(file, 0, {20, 10});
  EXPECT_FALSE(match.read_failed());
  for (unsigned y = 0; y < 10; ++y) EXPECT_TRUE(match.add_row(&image[y * 20])) << y;
  EXPECT_TRUE(match.same());
  EXPECT_EQ(match.rows_same(), 10u);
}

}  // namespace
}  // namespace vek
