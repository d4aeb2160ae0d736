/*
 * Holds the streaming writer to the in-memory encoder and to the decoder. Patches from
 * PatchBuilder are written entry by entry into a scratch file, which must then equal the bytes of
 * encode_patch(). Another test scans pictures inside a VEK file, streams them into a patch and
 * decodes that patch again; the last takes a picture's checksum from an encoding that lies at an
 * offset in a file.
 */
#include "vek_cli/patch/patch_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek_cli/patch/patch_builder.h"
#include "vek_cli/patch/picture_stream.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

vek::Layout layout_of(unsigned width, unsigned height, unsigned entries) {
  vek::Layout layout;
  layout.header = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                   static_cast<std::uint16_t>(entries)};
  layout.pad = {'V', 'E', 'K', '1', 0xAB, 0xCD};
  return layout;
}

// The bytes a writer left in its file.
Bytes contents(const vek::File& file) {
  // A size that cannot be had counts as 0, which leaves no bytes and fails the callers'
  // comparisons.
  const std::uint64_t size = file.size().value_or(0);
  Bytes bytes(size);
  EXPECT_EQ(file.read_at(bytes.data(), bytes.size(), 0), size);
  return bytes;
}

Bytes written_by_writer(const Patch& patch) {
  vek::File file = vek::File::open_scratch();
  EXPECT_TRUE(file.is_open());
  PatchWriter writer(file, patch.header, patch.header_checksum);
  for (const PatchEntry& entry : patch.entries) EXPECT_TRUE(writer.add(entry));
  // size() is compared only after finish(), which writes out what the buffer still holds and adds
  // the trailer.
  EXPECT_TRUE(writer.finish()) << writer.problem();
  EXPECT_EQ(writer.count(), patch.entries.size());
  EXPECT_EQ(writer.size(), file.size().value_or(0));
  return contents(file);
}

TEST(PatchWriter, WritesTheBytesOfThePatchWholeInMemory) {
  // Random pictures compress to nothing less: 3000 small frames cross the writer's buffer
  // many times, and a frame of 256 x 256 is larger than it.
  const struct {
    const char* what;
    unsigned width, height, entries, step;
  } cases[] = {
      {"no entry", 24, 9, 0, 1},
      {"two entries", 24, 9, 2, 2},
      {"3000 small entries", 24, 9, 3000, 1},
      {"frames larger than the buffer", 256, 256, 3, 1},
  };
  for (const auto& c : cases) {
    // The count stays above the highest index used: two entries with step 2 take indexes 0 and 2
    // of a file of 5, and the case without entries gets a file of 1. Step 2 also gives the second
    // record a gap other than 0.
    const vek::Layout layout = layout_of(c.width, c.height, c.entries * c.step + 1);
    PatchBuilder builder(layout, 1);
    // Seeded from the case, so each run makes the same pictures.
    std::mt19937 random(c.entries);
    Bytes base(std::size_t{c.width} * c.height), now(base.size());
    for (unsigned i = 0; i < c.entries; ++i) {
      // 3000 pictures of 216 random pixels are 648000 bytes, about ten buffers' worth. One of 256
      // x 256 is 65536 pixels, the size of the whole buffer, so its frame takes the direct write
      // in put().
      for (auto& pixel : base) pixel = static_cast<std::uint8_t>(random());
      for (auto& pixel : now) pixel = static_cast<std::uint8_t>(random());
      ASSERT_EQ(builder.add(static_cast<std::uint16_t>(i * c.step), base, now), "") << c.what;
    }
    const std::vector<std::uint8_t> expected = encode_patch(builder.patch());
    EXPECT_EQ(written_by_writer(builder.patch()), Bytes(expected.begin(), expected.end()))
        << c.what;
  }
}

TEST(PatchWriter, StreamsAnEntryFromItsFileARowAtATime) {
  // Entry 0 broken (a run longer than its row), entries 1 and 2 pictures wider than a read.
  constexpr unsigned W = 3000, H = 40;
  const std::vector<Bytes> pictures = vek::test::sample_images(W, H, 2, 5);
  vek::test::VekFile f = vek::test::canonical_file(W, H, {});
  // The broken entry goes in first, which is why entry `index` holds pictures[index - 1] below.
  f.add_entry({5, 0, 0xFF, 0x7F, 1});
  for (const Bytes& picture : pictures) f.add_entry(vek::test::reference_entry(picture, W, H));
  const vek::test::TempDir dir;
  const std::string path = dir.path("f.vek");
  vek::test::write_file(path, f.bytes());
  vek::File file = vek::File::open_for_reading(path.c_str());
  const vek::LayoutRead layout = vek::read_layout(file);
  ASSERT_EQ(layout.status, vek::LayoutStatus::ok) << layout.problem;
  const vek::RawImage image{W, H};

  // The broken entry must be reported by its own scan and must not keep the entries after it from
  // being read.
  EXPECT_EQ(scan_picture(file, layout.layout, 0).read.status, PictureStatus::broken);
  vek::File out = vek::File::open_scratch();
  // 99 is an arbitrary header checksum: the writer stores what it is given, and the decoded patch
  // must show it again.
  PatchWriter writer(out, layout.layout.header, 99);
  for (const std::uint16_t index : {1, 2}) {
    const Bytes& picture = pictures[index - 1];
    const PictureScan scan = scan_picture(file, layout.layout, index);
    ASSERT_EQ(scan.read.status, PictureStatus::read) << scan.read.problem;
    EXPECT_EQ(scan.checksum, picture_checksum(picture));
    // The length found by scanning must be that of the picture encoded whole in memory.
    EXPECT_EQ(scan.encoded_length, encode_picture(picture, image).size());
    // The scan comes first because the record, which holds the new picture's checksum, stands
    // before the frame in the file. 1000 + index is an arbitrary base checksum, as there is no
    // base picture here; 1001 and 1002 only have to come back unchanged.
    EXPECT_EQ(stream_entry(file, layout.layout, index, scan, 1000 + index, 3, writer), "");
  }
  ASSERT_TRUE(writer.finish()) << writer.problem();
  const Bytes bytes = contents(out);
  const PatchRead read = decode_patch(bytes);
  ASSERT_TRUE(read.ok) << read.refusal;
  EXPECT_EQ(read.patch.header_checksum, 99u);
  ASSERT_EQ(read.patch.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const PatchEntry& entry = read.patch.entries[i];
    EXPECT_EQ(entry.index, i + 1);
    EXPECT_EQ(entry.base_checksum, 1001 + i);
    // Only a frame made without a base can be checked against the empty one passed below.
    EXPECT_FALSE(entry.from_base);
    std::vector<std::uint8_t> pixels;
    const auto encoding = checked_encoding(read.patch, entry, {}, pixels);
    ASSERT_TRUE(encoding) << "entry " << entry.index;
    EXPECT_EQ(*encoding, encode_picture(pictures[i], image));
    EXPECT_EQ(Bytes(pixels.begin(), pixels.end()), pictures[i]);
  }
}

TEST(PatchWriter, TakesTheChecksumOfAnEncodingThatFillsItsBytesExactly) {
  constexpr unsigned W = 40, H = 12;
  const Bytes picture = vek::test::sample_images(W, H, 1, 3)[0];
  const vek::RawImage image{W, H};
  const std::vector<std::uint8_t> encoding = encode_picture(picture, image);
  // The five bytes in front make the offset matter. The two added at the end keep a request for
  // one byte more inside the file, so that it is refused for the extra byte and not because the
  // file ends.
  Bytes bytes = {7, 7, 7, 7, 7};
  bytes.insert(bytes.end(), encoding.begin(), encoding.end());
  bytes.push_back(0xFF);
  bytes.push_back(0xFF);
  vek::File file = vek::File::open_scratch();
  ASSERT_TRUE(file.write(bytes.data(), bytes.size()));
  // Neither the bytes before offset 5 nor those after the encoding may change the checksum, which
  // is that of the pixels and not of the encoded bytes.
  EXPECT_EQ(encoding_checksum(file, 5, encoding.size(), image), picture_checksum(picture));
  // One byte short cuts the last record; one more is a byte no record holds.
  EXPECT_EQ(encoding_checksum(file, 5, encoding.size() - 1, image), std::nullopt);
  EXPECT_EQ(encoding_checksum(file, 5, encoding.size() + 1, image), std::nullopt);
}

}  // namespace
}  // namespace vek_cli
