#include "vek_cli/folder/picture_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

constexpr std::uint16_t W = 40, H = 30;

struct Taken {
  bool same = false;
  int read_error = 0;
  Bytes raw;  // what the RAW file holds afterwards
  std::uint64_t checksum = 0;
};

// Gives every row of `image` to picture rows comparing with the entry `stored` holds after a
// few other bytes; a RAW file holding other bytes first is given when `keep`.
Taken take(const Bytes& stored_entry, const Bytes& image, bool keep) {
  Bytes stored = stored_entry;
  stored.insert(stored.begin(), 3, 9);
  vek::File file = vek::test::memory_file(stored);
  vek::File raw = vek::test::memory_file(Bytes(3 * W * H, 0xEE));
  vek::EncodingMatch match;
  PictureRows rows(match, file, 3, {W, H}, keep ? &raw : nullptr);
  for (unsigned y = 0; y < H; ++y) EXPECT_TRUE(rows.take_row(&image[y * W])) << y;
  EXPECT_TRUE(rows.finish());
  return {rows.same(), rows.read_error(), vek::test::contents(raw), rows.checksum()};
}

TEST(PictureRows, AChangedPictureIsKeptWholeAndAnUnchangedOneNeverWritten) {
  const Bytes image = vek::test::sample_image(W, H, 5);
  const Bytes entry = vek::test::reference_entry(image, W, H);
  const Bytes untouched(3 * W * H, 0xEE);
  const Taken same = take(entry, image, true);
  EXPECT_TRUE(same.same);
  EXPECT_EQ(same.raw, untouched);
  EXPECT_EQ(same.checksum, vek::encoding_checksum(image.data(), {W, H}));
  // Changed at the first row, inside, at the last: the rows before the change are read back
  // from the stored records.
  for (const unsigned y : {0u, 1u, 17u, H - 1u}) {
    Bytes changed = image;
    changed[y * W + 3] ^= 0x41;
    const Taken kept = take(entry, changed, true);
    EXPECT_FALSE(kept.same) << y;
    EXPECT_EQ(kept.read_error, 0) << y;
    EXPECT_EQ(kept.raw, changed) << y;
    // The checksum is the picture's, not the stored entry's, wherever the change is.
    EXPECT_EQ(kept.checksum, vek::encoding_checksum(changed.data(), {W, H})) << y;
    EXPECT_NE(kept.checksum, same.checksum) << y;
    const Taken compared = take(entry, changed, false);
    EXPECT_FALSE(compared.same) << y;
    EXPECT_EQ(compared.raw, untouched) << y;
  }
}

TEST(PictureRows, AStoredEncodingThatCannotBeReadIsNoMatch) {
  const Bytes image = vek::test::sample_image(W, H, 6);
  vek::File closed;  // not open: every read fails
  vek::File raw = vek::test::memory_file();
  vek::EncodingMatch match;
  PictureRows rows(match, closed, 0, {W, H}, &raw);
  for (unsigned y = 0; y < H; ++y) EXPECT_TRUE(rows.take_row(&image[y * W])) << y;
  EXPECT_FALSE(rows.same());
  EXPECT_NE(rows.read_error(), 0);
  EXPECT_EQ(vek::test::contents(raw), Bytes{});
}

}  // namespace
}  // namespace vek_cli
