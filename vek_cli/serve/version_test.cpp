/*
 * Checks what an entry's version depends on, using VEK files built in memory. Each case changes
 * one thing, the bytes, the offset or the stored length, and compares the result with the version
 * of the unchanged first entry.
 */
#include "vek_cli/serve/version.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace vek_cli::serve {
namespace {

using vek::test::Bytes;

// EXPECT rather than ASSERT, as ASSERT can only return from a function that gives void.
vek::Layout layout_of(vek::File& file) {
  vek::LayoutRead read = vek::read_layout(file);
  EXPECT_EQ(read.status, vek::LayoutStatus::ok) << read.problem;
  return read.layout;
}

std::string version_in(const Bytes& bytes, std::uint32_t offset,
                       std::optional<std::uint64_t> stored) {
  vek::File file = vek::test::memory_file(bytes);
  const vek::Layout layout = layout_of(file);
  const std::optional<std::string> version = entry_version(file, layout, offset, stored);
  EXPECT_TRUE(version);
  return version.value_or("");
}

// Two identical entries are added so that the second differs from the first in its offset alone.
TEST(EntryVersion, ChangesWithAnyByteOrTheOffsetAndWithNothingElse) {
  vek::test::VekFile vek;
  vek.width = 2;
  vek.height = 2;
  vek.add_entry(vek::test::reference_entry({1, 2, 3, 4}, 2, 2));
  vek.add_entry(vek::test::reference_entry({1, 2, 3, 4}, 2, 2));
  const Bytes file = vek.bytes();
  const std::uint32_t first = vek.body_offset();
  const std::uint64_t stored = vek::test::reference_entry({1, 2, 3, 4}, 2, 2).size();
  // The second entry starts right where the first one's stored bytes end.
  const std::uint32_t second = first + static_cast<std::uint32_t>(stored);
  const std::string version = version_in(file, first, stored);
  EXPECT_EQ(version.size(), 16u);
  EXPECT_EQ(version.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same again, and the same when only bytes outside the entry change.
  EXPECT_EQ(version_in(file, first, stored), version);
  Bytes other_entry_changed = file;
  // Byte 4 of the second entry, outside the range hashed for the first.
  other_entry_changed[second + 4] ^= 1;
  EXPECT_EQ(version_in(other_entry_changed, first, stored), version);
  // The same bytes elsewhere, a byte changed, another length: another version.
  EXPECT_NE(version_in(file, second, stored), version);
  // Flips one bit in each stored byte in turn, so a byte left out of the hash shows up with its
  // position.
  for (std::size_t at = first; at < first + stored; ++at) {
    Bytes changed = file;
    changed[at] ^= 0x40;
    EXPECT_NE(version_in(changed, first, stored), version) << at;
  }
  // The length is hashed as well as the bytes, and a missing length is hashed as all ones, so both
  // calls start from a different number.
  EXPECT_NE(version_in(file, first, stored - 1), version);
  EXPECT_NE(version_in(file, first, std::nullopt), version);
}

}  // namespace
}  // namespace vek_cli::serve
