/*
 * Takes patches through the format in memory and on disk: what PatchBuilder makes goes through
 * encode_patch() and decode_patch() and must come back with the same fields and the same bytes.
 * Many tests start from sample_patch(), whose small, known layout lets them damage chosen bytes by
 * position. Damage comes in two kinds. Plain changes are refused by the checks of signature,
 * version, length or checksum; changes passed through sealed() have length and checksum made right
 * again, so that the checks of records and frames have to refuse them.
 */
#include "vek_cli/patch/patch_file.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <functional>
#include <random>

#include "support/files.h"
#include "vek_cli/patch/patch_builder.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

// 24 x 9 is only 216 pixels, which keeps the sample patch short; EveryFlippedBitIsRefused decodes
// it eight times for each of its bytes.
constexpr unsigned W = 24, H = 9;

// Two calls with the same count must give equal layouts: RoundTripKeepsEveryField compares the
// patch's header checksum with that of a second layout_of(5).
vek::Layout layout_of(unsigned entries) {
  vek::Layout layout;
  layout.header = {W, H, static_cast<std::uint16_t>(entries)};
  layout.pad = {'V', 'E', 'K', '1', 0xAB, 0xCD};
  return layout;
}

// A patch of two entries of a file of five, made from sample pictures.
Patch sample_patch() {
  // Entries 1 and 3 each skip one index (0, then 2), so both records store a gap of 1. Tests below
  // rely on these indexes and on pictures[1] and pictures[3] being the new ones.
  PatchBuilder builder(layout_of(5));
  const std::vector<Bytes> pictures = vek::test::sample_images(W, H, 4, 1);
  EXPECT_EQ(builder.add(1, pictures[0], pictures[1]), "");
  EXPECT_EQ(builder.add(3, pictures[2], pictures[3]), "");
  return builder.take();
}

TEST(PatchFile, RoundTripKeepsEveryField) {
  const Patch patch = sample_patch();
  const std::vector<std::uint8_t> bytes = encode_patch(patch);
  const PatchRead read = decode_patch(bytes);
  ASSERT_TRUE(read.ok) << read.refusal;
  EXPECT_EQ(read.patch.version, PATCH_VERSION);
  EXPECT_EQ(read.patch.header.width, W);
  EXPECT_EQ(read.patch.header.height, H);
  EXPECT_EQ(read.patch.header.entry_count, 5);
  EXPECT_EQ(read.patch.header_checksum, header_checksum(layout_of(5)));
  ASSERT_EQ(read.patch.entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const PatchEntry& got = read.patch.entries[i];
    const PatchEntry& sent = patch.entries[i];
    EXPECT_EQ(got.index, sent.index);
    EXPECT_EQ(got.base_checksum, sent.base_checksum);
    EXPECT_EQ(got.new_checksum, sent.new_checksum);
    EXPECT_EQ(got.encoded_length, sent.encoded_length);
    EXPECT_EQ(got.compressed, sent.compressed);
  }
  // Encoding what was read must give the same bytes again, which also covers what the loop above
  // does not compare, such as from_base.
  EXPECT_EQ(encode_patch(read.patch), bytes);
}

TEST(PatchFile, AnEntryGivesBackTheNewPictureAndItsEncoding) {
  const Patch patch = sample_patch();
  // The same arguments as in sample_patch() have to give the same pictures; entries[1] is entry 3,
  // which goes from pictures[2] to pictures[3].
  const std::vector<Bytes> pictures = vek::test::sample_images(W, H, 4, 1);
  const PatchEntry& entry = patch.entries[1];
  EXPECT_EQ(entry.base_checksum, picture_checksum(pictures[2]));
  EXPECT_EQ(entry.new_checksum, new_picture_checksum(pictures[3]));
  // A frame made from the base would need the base's encoding as its prefix, and the plain
  // decompress() below is given none.
  ASSERT_FALSE(entry.from_base) << "two unrelated pictures";
  const auto encoding = decompress(entry.compressed, entry.encoded_length);
  ASSERT_TRUE(encoding);
  EXPECT_EQ(*encoding, vek::test::reference_entry(pictures[3], W, H));
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(decode_encoding(*encoding, {W, H}, pixels));
  EXPECT_EQ(Bytes(pixels.begin(), pixels.end()), pictures[3]);
  // A frame asked for another length is refused.
  EXPECT_FALSE(decompress(entry.compressed, entry.encoded_length + 1));
}

TEST(PatchFile, APictureChangedALittleIsKeptAsAChangeOfTheBase) {
  constexpr unsigned BIG_W = 320, BIG_H = 200;
  vek::Layout layout;
  layout.header = {BIG_W, BIG_H, 3};
  const Bytes base = vek::test::sample_image(BIG_W, BIG_H, 5);
  Bytes now = base;
  // Offset 320 * 10 + 40 = 3240 is row 10, column 40. XOR with a value other than 0 changes the
  // pixel whatever it held.
  now[BIG_W * 10 + 40] ^= 0x55;
  PatchBuilder builder(layout);
  ASSERT_EQ(builder.add(2, base, now), "");
  const Patch patch = builder.take();
  const PatchEntry& entry = patch.entries[0];
  ASSERT_TRUE(entry.from_base);
  EXPECT_LT(entry.compressed.size(), 100u) << "a change of one pixel";
  std::vector<std::uint8_t> pixels;
  const auto encoding = checked_encoding(patch, entry, base, pixels);
  ASSERT_TRUE(encoding);
  EXPECT_EQ(*encoding, vek::test::reference_entry(now, BIG_W, BIG_H));
  // Without the base, or over another picture, it is not the new picture.
  EXPECT_FALSE(checked_encoding(patch, entry, {}, pixels));
  EXPECT_FALSE(checked_encoding(patch, entry, vek::test::sample_image(BIG_W, BIG_H, 6), pixels));
  // It reads back as it was written.
  const PatchRead read = decode_patch(encode_patch(patch));
  ASSERT_TRUE(read.ok) << read.refusal;
  EXPECT_TRUE(read.patch.entries[0].from_base);
}

TEST(PatchFile, EveryTruncationIsRefused) {
  const std::vector<std::uint8_t> bytes = encode_patch(sample_patch());
  // Sizes run from 0 to one byte short of the whole, so the cuts fall in the head, the records,
  // the frames and the trailer, and each refusal must also come with words.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const PatchRead read = decode_patch(std::span(bytes.data(), size));
    EXPECT_FALSE(read.ok) << size;
    EXPECT_FALSE(read.refusal.empty()) << size;
  }
}

TEST(PatchFile, EveryFlippedBitIsRefused) {
  const std::vector<std::uint8_t> bytes = encode_patch(sample_patch());
  // The flips reach the signature, the length and the stored checksum as well, so which check
  // refuses differs from byte to byte; only the refusal is asserted, not its words.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> damaged = bytes;
      damaged[at] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(decode_patch(damaged).ok) << at << ":" << bit;
    }
  }
}

TEST(PatchFile, RefusalsSayWhatIsWrong) {
  const std::vector<std::uint8_t> bytes = encode_patch(sample_patch());
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  std::vector<std::uint8_t> newer = bytes;
  // Byte 8 is the low byte of the version, right after the signature. The checksum is left stale,
  // so the version message expected below also shows that the version is checked before the
  // checksum.
  newer[8] = PATCH_VERSION + 1;
  std::vector<std::uint8_t> older = bytes;
  older[8] = PATCH_VERSION - 1;
  std::vector<std::uint8_t> flipped = bytes;
  // Byte 40 + 70 = 110 lies past the head, so signature, version and length still agree and the
  // checksum is what fails.
  flipped[PATCH_HEAD_SIZE + 70] ^= 0x10;
  // The cut to 20 bytes is below the least a patch can have, 40 + 8 = 48, and gets words of its
  // own; the cut of one byte is measured against the length in the head. The byte added to
  // `longer` sits at offset bytes.size(), which the message names.
  const struct {
    std::vector<std::uint8_t> in;
    std::string refusal;
  } cases[] = {
      {{}, "is empty"},
      {{'P', 'K', 3, 4}, "is not a VEK patch: it does not start with a patch's signature"},
      {std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20),
       "cut short: 20 bytes, fewer than a patch's head and checksum"},
      {std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1),
       "cut short: " + std::to_string(bytes.size() - 1) + " bytes of " +
           std::to_string(bytes.size()) + " bytes"},
      {longer, "has 1 byte past its end, at " + std::to_string(bytes.size())},
      {newer, "is a patch of version 3; this vek reads version 2"},
      {older, "is a patch of version 1; this vek reads version 2"},
      {flipped, "is damaged: its checksum does not match its bytes"},
  };
  for (const auto& c : cases) {
    const PatchRead read = decode_patch(c.in);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.refusal, c.refusal);
  }
}

// `bytes` with its length and checksum made right again, so that what lies behind them is read.
std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> bytes) {
  // The length at offset 32 goes in before the checksum is taken, because the checksum covers it.
  // Both are stored low byte first.
  for (int i = 0; i < 8; ++i) bytes[32 + i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
  // The last 8 bytes are left out, as they hold the checksum itself; a change made before sealing
  // must therefore keep 8 bytes at the end for it.
  const std::uint64_t checksum = XXH3_64bits(bytes.data(), bytes.size() - PATCH_TRAILER_SIZE);
  for (int i = 0; i < 8; ++i) {
    bytes[bytes.size() - PATCH_TRAILER_SIZE + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
  }
  return bytes;
}

TEST(PatchFile, MalformedRecordsAndFramesAreRefusedWhenTheChecksumMatches) {
  // The sample: record 0 (entry 1, not from the base) is the varint 2 at the end of the head,
  // its 12 bytes of checksums, then its frame.
  const std::vector<std::uint8_t> bytes = encode_patch(sample_patch());
  // Entry 1 is a gap of 1 from index 0, shifted past the flag: 1 << 1 | 0 = 2. The edits below
  // count on this being a single byte.
  ASSERT_EQ(bytes[PATCH_HEAD_SIZE], 2);
  // Each case edits its own copy, which is then sealed; otherwise the length or checksum check
  // would refuse it first and the records would not be reached.
  const auto changed = [&](const std::function<void(std::vector<std::uint8_t>&)>& change) {
    std::vector<std::uint8_t> out = bytes;
    change(out);
    return sealed(std::move(out));
  };
  // 40 + 1 + 12 = 53, the first byte of record 0's frame.
  const auto frame_at = static_cast<std::ptrdiff_t>(PATCH_HEAD_SIZE + 1 + 12);
  const auto trailer_at = static_cast<std::ptrdiff_t>(bytes.size() - PATCH_TRAILER_SIZE);
  // A first byte of 5 << 1 names entry 5, while a file of 5 entries ends at index 4. Erasing the
  // byte before the trailer cuts record 1's frame, and inserting one there leaves a byte over. A
  // count of 3 at offset 24 makes the reader look for a third record where the entries' bytes have
  // run out, so it is that record's index it complains of.
  const struct {
    std::vector<std::uint8_t> in;
    std::string refusal;
  } cases[] = {
      {changed([](auto& b) {
         // 0x82 0x00 still adds up to 2 (2 | 0 << 7), but takes two bytes where one is enough, and
         // the longer form is refused.
         b[PATCH_HEAD_SIZE] = 0x82;
         b.insert(b.begin() + PATCH_HEAD_SIZE + 1, 0x00);
       }),
       "is malformed: record 0: its index is not a varint of at most 3 bytes"},
      {changed([](auto& b) { b[PATCH_HEAD_SIZE] = 5 << 1; }),
       "is malformed: record 0: entry 5 is past the file's 5 entries"},
      {changed([&](auto& b) {
         // This is zstd's magic number, low byte first. Frames are stored without it, so a frame
         // with it in front no longer reads as one.
         const std::uint8_t magic[] = {0x28, 0xB5, 0x2F, 0xFD};
         b.insert(b.begin() + frame_at, magic, magic + 4);
       }),
       "is malformed: record 0: its encoding is not a whole zstd frame"},
      {changed([&](auto& b) { b.erase(b.begin() + trailer_at - 1); }),
       "is malformed: record 1: its encoding is not a whole zstd frame"},
      {changed([&](auto& b) { b.insert(b.begin() + trailer_at, 0); }),
       "is malformed: 1 byte after the last encoding belong to no entry"},
      {changed([](auto& b) { b[24] = 3; }),
       "is malformed: record 2: its index is not a varint of at most 3 bytes"},
  };
  for (const auto& c : cases) {
    const PatchRead read = decode_patch(c.in);
    EXPECT_FALSE(read.ok) << c.refusal;
    EXPECT_EQ(read.refusal, c.refusal);
  }
}

TEST(PatchFile, IndexGapsOfEveryVarintLengthReadBack) {
  vek::Layout layout;
  // 65535 is the largest count 16 bits hold, which makes 65534 the last index.
  layout.header = {W, H, 65535};
  PatchBuilder builder(layout);
  const std::vector<Bytes> pictures = vek::test::sample_images(W, H, 2, 7);
  // Gaps of 1, 2 and 3 varint bytes, and the last index a file can have.
  for (const std::uint16_t index : {0, 63, 64, 8255, 8256, 65534}) {
    // A gap counts from the index after the one before and is doubled to make room for the flag.
    // 63 after 0 gives 62, stored as 124 in one byte; 8255 after 64 gives 8190, stored as 16380 in
    // two (below 16384); 65534 after 8256 gives 57277, stored as 114554 in three.
    ASSERT_EQ(builder.add(index, pictures[0], pictures[1]), "");
  }
  const std::vector<std::uint8_t> bytes = encode_patch(builder.patch());
  const PatchRead read = decode_patch(bytes);
  ASSERT_TRUE(read.ok) << read.refusal;
  ASSERT_EQ(read.patch.entries.size(), 6u);
  EXPECT_EQ(read.patch.entries[3].index, 8255);
  EXPECT_EQ(read.patch.entries[5].index, 65534);
  EXPECT_EQ(encode_patch(read.patch), bytes);
}

TEST(PatchFile, WrittenFileReadsBackAndReplacesTheOld) {
  const vek::test::TempDir dir;
  const std::string path = dir.path("p.vekpatch");
  // Other content is there first, so the comparison below shows that the patch took its place.
  vek::test::write_file(path, {1, 2, 3});
  const Patch patch = sample_patch();
  ASSERT_EQ(write_patch(patch, path), "");
  const std::vector<std::uint8_t> expected = encode_patch(patch);
  EXPECT_EQ(vek::test::read_file(path), Bytes(expected.begin(), expected.end()));
  const PatchRead read = read_patch(path);
  ASSERT_TRUE(read.ok) << read.refusal;
  EXPECT_EQ(read.patch.entries.size(), 2u);
  // rfind() from position 0 tests for a prefix; what follows it is not compared.
  EXPECT_EQ(read_patch(dir.path("none")).refusal.rfind("cannot read: ", 0), 0u);
}

}  // namespace
}  // namespace vek_cli
