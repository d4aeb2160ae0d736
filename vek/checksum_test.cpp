#include "vek/checksum.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

std::uint64_t fnv1a(const Bytes& bytes) {
  EncodingChecksum checksum;
  checksum.add(bytes.data(), bytes.size());
  return checksum.value();
}

TEST(EncodingChecksum, IsFnv1a64) {
  // The published FNV-1a 64 values.
  EXPECT_EQ(fnv1a({}), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a({'a'}), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a({'f', 'o', 'o', 'b', 'a', 'r'}), 0x85944171f73967e8ULL);
}

TEST(EncodingChecksum, OfTheStoredRecordsIsThatOfTheCanonicalEncoding) {
  constexpr unsigned W = 40, H = 30;
  const Bytes image = test::sample_image(W, H, 3);
  const Bytes stored = test::reference_entry(image, W, H);
  Bytes file = stored;  // the records from offset 7, then bytes that are not theirs
  file.insert(file.begin(), 7, 0xAB);
  for (const std::uint8_t more : {1, 2, 3}) file.push_back(more);
  File memory = test::memory_file(file);
  const RawImage size{W, H};
  EXPECT_EQ(stored_checksum(memory, file.size(), size, 7), fnv1a(stored));
  EXPECT_EQ(encoding_checksum(image.data(), size), fnv1a(stored));

  Bytes changed = image;
  changed[W * 5 + 3] ^= 1;
  EXPECT_NE(encoding_checksum(changed.data(), size), fnv1a(stored));
  // Records cut short, or read from the wrong place, have none.
  EXPECT_FALSE(stored_checksum(memory, file.size() - 4, size, 7));
  EXPECT_FALSE(stored_checksum(memory, file.size(), size, file.size() + 1));
}

}  // namespace
}  // namespace vek
