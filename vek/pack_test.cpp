/*
 * Packs small images held in memory into a new file and checks the bytes written, or the status
 * and what is left on disk after a failure. The fixture's pack() wraps the images in a source that
 * logs each import, runs pack_file() on it and keeps the log, so a test can also tell how early a
 * refusal came. In the list of shares, an empty item gives an entry its own records, and a number
 * names the earlier entry whose place it takes. Expected contents come from the reference encoder
 * of the test support code.
 */
#include "vek/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

constexpr unsigned WIDTH = 9;
constexpr unsigned HEIGHT = 4;

// Images kept in memory; an image left empty cannot be imported.
class Images : public PackSource {
 public:
  explicit Images(std::vector<Bytes> images) : images_(std::move(images)) {}
  // The index is logged before the image is looked at, so a failed import counts too. An index
  // beyond the images throws from at().
  bool import(std::size_t index, File& raw) override {
    imported.push_back(index);
    const Bytes& image = images_.at(index);
    return !image.empty() && raw.write(image.data(), image.size());
  }
  std::vector<std::size_t> imported;

 private:
  std::vector<Bytes> images_;
};

// The six bytes do not stay together in the file: the first four open it, and 0xAB and 0xCD end
// the 12-byte header, after the width, height and entry count.
const PackHeader HEADER{WIDTH, HEIGHT, {'V', 'E', 'K', '1', 0xAB, 0xCD}};

class PackFile : public testing::Test {
 protected:
  PackResult pack(std::vector<Bytes> images,
                  const std::vector<std::optional<std::size_t>>& shares) {
    Images source(std::move(images));
    const PackResult result = pack_file(out, HEADER, shares, source);
    // The source goes when this call returns, so its log is copied out; each call replaces the log
    // of the one before.
    imported = source.imported;
    return result;
  }

  // The names in the directory: nothing but OUT may be left behind.
  std::vector<std::string> names() const {
    // The iterator gives names in no set order, which is enough while a single name is expected.
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(dir.path(""))) {
      found.push_back(item.path().filename().string());
    }
    return found;
  }

  // Must be declared before `out`, whose initializer asks it for a path.
  test::TempDir dir;
  const std::string out = dir.path("new.vek");
  std::vector<std::size_t> imported;
};

// Equal seeds must give equal bytes: tests build the same image twice and expect it to be accepted
// as shared.
Bytes image(unsigned seed) {
  return test::sample_image(WIDTH, HEIGHT, seed);
}

TEST_F(PackFile, WritesTheEntriesInIndexOrderRightAfterTheTable) {
  const PackResult result =
      pack({image(1), image(2), image(1), image(3)}, {std::nullopt, std::nullopt, 0, std::nullopt});
  EXPECT_EQ(result.status, PackStatus::done);
  test::VekFile f;
  f.width = WIDTH;
  f.height = HEIGHT;
  f.add_entry(test::reference_entry(image(1), WIDTH, HEIGHT));
  f.add_entry(test::reference_entry(image(2), WIDTH, HEIGHT));
  // Entry 2 adds a slot but no records, so the records of entry 3 follow directly on those of
  // entry 1.
  f.slots.push_back(f.slots[0]);
  f.add_entry(test::reference_entry(image(3), WIDTH, HEIGHT));
  EXPECT_EQ(test::hex(test::read_file(out)), test::hex(f.bytes()));
  EXPECT_EQ(names(), std::vector<std::string>{"new.vek"});
}

TEST_F(PackFile, AReplacedFileKeepsItsPermissions) {
  test::write_file(out, test::bytes({1}));
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  EXPECT_EQ(pack({image(1)}, {std::nullopt}).status, PackStatus::done);
  struct stat info;
  ASSERT_EQ(::stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The 12 bytes are the header and the 4 the single slot. The size shows that the one-byte file
  // really was replaced, not merely left with its permissions.
  EXPECT_EQ(test::read_file(out).size(),
            12 + 4 + test::reference_entry(image(1), WIDTH, HEIGHT).size());
}

TEST_F(PackFile, NoEntriesMakesAHeaderAlone) {
  EXPECT_EQ(pack({}, {}).status, PackStatus::done);
  EXPECT_EQ(test::hex(test::read_file(out)),
            test::hex(test::bytes({'V', 'E', 'K', '1', WIDTH, 0, HEIGHT, 0, 0, 0, 0xAB, 0xCD})));
}

TEST_F(PackFile, AFailureLeavesTheOldFileAndNothingBesideIt) {
  const Bytes old = test::bytes({1, 2, 3});
  struct Case {
    const char* what;
    std::vector<Bytes> images;
    std::vector<std::optional<std::size_t>> shares;
    PackStatus status;
    std::size_t entry;
    // A bad share is refused with nothing imported, while a differing image is found only after
    // its own import, since its bytes have to be compared.
    std::vector<std::size_t> imported;  // the refusal comes as soon as it can be known
  };
  const Case cases[] = {
      {"an image that cannot be imported",
       {image(1), {}, image(2)},
       {{}, {}, {}},
       PackStatus::import_failed,
       1,
       {0, 1}},
      {"a shared place with another image",
       {image(1), image(2), image(3)},
       {{}, {}, 0},
       PackStatus::differs,
       2,
       {0, 1, 2}},
      {"a shared place with an image of the same length",
       {image(1), image(1)},
       {{}, 0},
       PackStatus::done,
       0,
       {0, 1}},
      {"a share of a later entry", {image(1), image(1)}, {1, {}}, PackStatus::bad_share, 0, {}},
      {"a share of itself", {image(1), image(1)}, {{}, 1}, PackStatus::bad_share, 1, {}},
  };
  for (const Case& c : cases) {
    // Written anew for each case, because the case that succeeds replaces it.
    test::write_file(out, old);
    const PackResult result = pack(c.images, c.shares);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(imported, c.imported) << c.what;
    EXPECT_EQ(names(), std::vector<std::string>{"new.vek"}) << c.what;
    if (c.status == PackStatus::done) continue;
    EXPECT_EQ(result.entry, c.entry) << c.what;
    EXPECT_EQ(test::read_file(out), old) << c.what;
  }
}

TEST_F(PackFile, AnImageWithTheSameEncodingLengthButOtherBytesIsNotShared) {
  Bytes other = image(1);
  for (std::uint8_t& byte : other) {
    // Zeros stay zero and other bytes change to another nonzero value (1 to 2, 7 to 1), so each
    // row keeps its blank ends and its record length. Only a comparison of the bytes can tell the
    // two images apart.
    if (byte != 0) byte = static_cast<std::uint8_t>(byte == 1 ? 2 : 1);
  }
  const PackResult result = pack({image(1), other}, {std::nullopt, 0});
  EXPECT_EQ(result.status, PackStatus::differs);
  EXPECT_EQ(result.shared, 0u);
  EXPECT_FALSE(test::exists(out));
}

TEST_F(PackFile, MoreEntriesThanATableHoldsAreRefusedBeforeAnyImport) {
  const std::vector<std::optional<std::size_t>> shares(MAX_ENTRIES + 1);
  // There are no images behind these shares, so a single import would throw.
  EXPECT_EQ(pack({}, shares).status, PackStatus::too_many);
  EXPECT_TRUE(imported.empty());
  EXPECT_FALSE(test::exists(out));
}

TEST_F(PackFile, AnOutputInAMissingDirectoryFails) {
  Images source({image(1)});
  // Calls pack_file() directly, as the fixture's pack() writes only to `out`.
  const PackResult result = pack_file(dir.path("nowhere/new.vek"), HEADER, {std::nullopt}, source);
  EXPECT_EQ(result.status, PackStatus::write_failed);
  EXPECT_EQ(result.error, ENOENT);
}

}  // namespace
}  // namespace vek
