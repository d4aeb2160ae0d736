/*
 * Runs pack_file on real files in a temporary directory and checks the bytes, mode, owner and
 * directory entries it leaves, after success and after each kind of refusal. Images come from an
 * in-memory source that logs each index asked for and can call a hook in the middle of the run.
 * Through that hook tests look at the temporary file while it exists, or change the directory as
 * another program might. The fixture wraps the call and keeps the log, from which a test tells how
 * early a refusal came.
 */
#include "vek/write/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// Both must stay below 256: the header test spells each dimension as one low byte followed by a 0.
constexpr unsigned WIDTH = 9;
constexpr unsigned HEIGHT = 4;

// Images kept in memory; an image left empty cannot be imported.
class Images : public PackSource {
 public:
  explicit Images(std::vector<Bytes> images) : images_(std::move(images)) {}
  // The index is logged before anything can fail, so a failing entry is in the list too: with
  // image 1 empty the log reads 0, 1. The hook runs before `raw` is written, when the temporary
  // file is already open. An index beyond the images throws from at().
  bool import(std::size_t index, File& raw) override {
    imported.push_back(index);
    if (during) during();
    const Bytes& image = images_.at(index);
    return !image.empty() && raw.write(image.data(), image.size());
  }
  std::vector<std::size_t> imported;
  std::function<void()> during;  // what another program does while the images are imported

 private:
  std::vector<Bytes> images_;
};

// The pad is split in the file: its first four bytes become bytes 0-3 and the last two bytes
// 10-11, behind the dimensions and the entry count.
const PackHeader HEADER{WIDTH, HEIGHT, {'V', 'E', 'K', '1', 0xAB, 0xCD}};

class PackFile : public testing::Test {
 protected:
  // An empty `name` stands for `out`. `imported` is replaced by each call, also by one that fails.
  PackResult pack(std::vector<Bytes> images, const std::vector<std::optional<std::size_t>>& shares,
                  const std::function<void()>& during = {}, const std::string& name = "") {
    Images source(std::move(images));
    source.during = during;
    const PackResult result = pack_file(name.empty() ? out : name, HEADER, shares, source);
    imported = source.imported;
    return result;
  }

  // The names in the directory (or one inside it): nothing but OUT may be left behind.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(dir.path(sub))) {
      found.push_back(item.path().filename().string());
    }
    return found;
  }

  test::TempDir dir;
  // Initialised from `dir`, so it must stay declared after it.
  const std::string out = dir.path("new.vek");
  std::vector<std::size_t> imported;
};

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
  // The shared entry adds a slot but no bytes. With four slots the table ends at 12 + 4 * 4 = 28,
  // so slots 0 and 2 both hold 28 and only three encodings follow.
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
  // 12 bytes of header, 4 for the single slot, then the encoding: nothing of the old one-byte
  // content remains.
  EXPECT_EQ(test::read_file(out).size(),
            12 + 4 + test::reference_entry(image(1), WIDTH, HEIGHT).size());
}

TEST_F(PackFile, NoEntriesMakesAHeaderAlone) {
  // With no shares the import loop does not run, and finish() writes a table buffer that is just
  // the 12 header bytes.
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
    std::vector<std::size_t> imported;  // the refusal comes as soon as it can be known
  };
  // An empty share means the entry is stored itself. The two bad shares are found before the
  // source is touched, so their import lists are empty; a differing image is known only after its
  // own import, so that list includes entry 2.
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
    // Written anew for each case, since the case that succeeds replaces it.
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
    // 1 becomes 2, any other nonzero value becomes 1, and 0 stays 0: the zeros keep their places
    // while every nonzero byte differs. Equal encoding lengths take share() past its length check,
    // to the comparison of the bytes.
    if (byte != 0) byte = static_cast<std::uint8_t>(byte == 1 ? 2 : 1);
  }
  const PackResult result = pack({image(1), other}, {std::nullopt, 0});
  EXPECT_EQ(result.status, PackStatus::differs);
  EXPECT_EQ(result.shared, 0u);
  EXPECT_FALSE(test::exists(out));
}

TEST_F(PackFile, MoreEntriesThanATableHoldsAreRefusedBeforeAnyImport) {
  // Every share is empty, so only the count can be refused; it is checked before the source is
  // used, which is why no images are needed.
  const std::vector<std::optional<std::size_t>> shares(MAX_ENTRIES + 1);
  EXPECT_EQ(pack({}, shares).status, PackStatus::too_many);
  EXPECT_TRUE(imported.empty());
  EXPECT_FALSE(test::exists(out));
}

TEST_F(PackFile, AnOutputInAMissingDirectoryFails) {
  Images source({image(1)});
  const PackResult result = pack_file(dir.path("nowhere/new.vek"), HEADER, {std::nullopt}, source);
  EXPECT_EQ(result.status, PackStatus::write_failed);
  EXPECT_EQ(result.error, ENOENT);
}

struct stat stat_of(const std::string& path) {
  // Zeroed, so that a failed call gives defined values. The check is an EXPECT because a fatal
  // assertion cannot be used in a function that returns a value.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// The files named like a temporary file in a directory.
std::vector<std::string> temporaries(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    // Must match the suffix TemporaryFile gives. With another suffix the checks that nothing is
    // left would pass on an empty list, though those that count temporaries during the import
    // would fail.
    if (item.path().filename().string().ends_with(".tmp")) found.push_back(item.path().string());
  }
  return found;
}

// Sets the umask for the time of a test.
class Umask {
 public:
  // The umask belongs to the whole process. The destructor puts it back even when a fatal
  // assertion leaves the test early.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(PackFile, TheNewFileIsReadableByItsOwnerAloneUntilItTakesTheOldOnesMode) {
  const Umask none(0);  // whatever the user's umask, the file being written is private
  test::write_file(out, test::bytes({1}));
  ASSERT_EQ(::chmod(out.c_str(), 0664), 0);
  std::vector<mode_t> seen;
  const PackResult result = pack({image(1), image(2)}, {std::nullopt, std::nullopt}, [&] {
    for (const std::string& temp : temporaries(dir.path(""))) {
      seen.push_back(stat_of(temp).st_mode & 07777);
    }
  });
  EXPECT_EQ(result.status, PackStatus::done);
  // One temporary seen at each of two imports, so the mode is checked from the first image on.
  EXPECT_EQ(seen, (std::vector<mode_t>{0600, 0600}));
  EXPECT_EQ(stat_of(out).st_mode & 07777, 0664u);
}

TEST_F(PackFile, AReplacedFileKeepsItsOwnerGroupAndModeAndANewOneTakesTheUmask) {
  const Umask mask(027);
  struct Case {
    const char* what;
    bool exists;
    uid_t owner;
    gid_t group;
    mode_t mode;  // before, for an existing file
    mode_t after;
  };
  // Without root the foreign owner and group fall back to the caller's own, so giving a file away
  // is tested only in a run as root.
  const bool root = ::geteuid() == 0;
  const uid_t me = ::geteuid();
  const gid_t my_group = ::getegid();
  // A new file gets 0666 without the bits of 027, which is 0640, although the temporary was opened
  // with 0600. Mode 0604 has a bit that the umask would remove, so it shows that a replaced file's
  // mode is not masked.
  const Case cases[] = {
      {"a new file", false, me, my_group, 0, 0640},
      {"a file of mine", true, me, my_group, 0604, 0604},
      // Only root may give a file away: the new file is given to the old one's owner.
      {"a file of another user", true, root ? 1234u : me, root ? 2345u : my_group, 0600, 0600},
      {"a set-group-ID file", true, me, root ? 2345u : my_group, 02750, 02750},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    if (c.exists) {
      test::write_file(out, test::bytes({1}));
      ASSERT_EQ(::chown(out.c_str(), c.owner, c.group), 0) << c.what;
      // Set after the owner, because chown may clear the set-group-ID bit.
      ASSERT_EQ(::chmod(out.c_str(), c.mode), 0) << c.what;
    }
    ASSERT_EQ(pack({image(1)}, {std::nullopt}).status, PackStatus::done) << c.what;
    const struct stat info = stat_of(out);
    EXPECT_EQ(info.st_uid, c.owner) << c.what;
    EXPECT_EQ(info.st_gid, c.group) << c.what;
    EXPECT_EQ(info.st_mode & 07777, c.after) << c.what;
    EXPECT_EQ(test::read_file(out).size(),
              12 + 4 + test::reference_entry(image(1), WIDTH, HEIGHT).size())
        << c.what;
  }
}

TEST_F(PackFile, ASymbolicLinkIsFollowedAndItsTargetReplaced) {
  std::filesystem::create_directory(dir.path("sub"));
  const std::string target = dir.path("sub/real.vek");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it leads to
    bool target_exists;
  };
  // A relative link is resolved from the directory that holds it: sub/hop leads to real.vek inside
  // sub, not beside new.vek. The first link of each case must be new.vek, as the check of the
  // link's text relies on it.
  const Case cases[] = {
      {"a relative link", {{"new.vek", "sub/real.vek"}}, true},
      {"an absolute link", {{"new.vek", target}}, true},
      {"a link to a link", {{"new.vek", "sub/hop"}, {"sub/hop", "real.vek"}}, true},
      {"a link leading nowhere yet", {{"new.vek", "sub/real.vek"}}, false},
  };
  const Bytes old = test::bytes({1, 2, 3});
  for (const Case& c : cases) {
    // Removes the link itself and not what it leads to, so the target is removed separately.
    std::filesystem::remove(out);
    std::filesystem::remove(dir.path("sub/hop"));
    std::filesystem::remove(target);
    if (c.target_exists) test::write_file(target, old);
    for (const auto& [name, leads_to] : c.links) {
      ASSERT_EQ(::symlink(leads_to.c_str(), dir.path(name).c_str()), 0) << c.what;
    }
    std::vector<std::string> beside_target, beside_link;
    const PackResult result = pack({image(1)}, {std::nullopt}, [&] {
      // Looked up during the import, as the temporary is gone once renamed. It has to be in the
      // target's directory because a rename cannot cross file systems.
      beside_target = temporaries(dir.path("sub"));
      beside_link = temporaries(dir.path(""));
    });
    EXPECT_EQ(result.status, PackStatus::done) << c.what;
    EXPECT_EQ(beside_target.size(), 1u) << c.what << ": written in the target's directory";
    EXPECT_TRUE(beside_link.empty()) << c.what;
    EXPECT_TRUE(std::filesystem::is_symlink(out)) << c.what << ": the link stays";
    EXPECT_EQ(std::filesystem::read_symlink(out).string(), c.links[0].second) << c.what;
    EXPECT_EQ(test::read_file(target).size(),
              12 + 4 + test::reference_entry(image(1), WIDTH, HEIGHT).size())
        << c.what;
    EXPECT_TRUE(temporaries(dir.path("sub")).empty()) << c.what;
  }
}

TEST_F(PackFile, LinksInACircleAreRefused) {
  // new.vek leads to loop.vek and back. The links are followed before any import, hence the empty
  // log.
  ASSERT_EQ(::symlink("loop.vek", out.c_str()), 0);
  ASSERT_EQ(::symlink("new.vek", dir.path("loop.vek").c_str()), 0);
  const PackResult result = pack({image(1)}, {std::nullopt});
  EXPECT_EQ(result.status, PackStatus::write_failed);
  EXPECT_EQ(result.error, ELOOP);
  EXPECT_TRUE(imported.empty());
}

TEST_F(PackFile, AFileWithOtherNamesIsRefusedAndNothingWritten) {
  const Bytes old = test::bytes({1, 2, 3});
  const std::string other = dir.path("other.vek");
  struct Case {
    const char* what;
    bool linked_before;  // else the name is added while the images are imported
    std::vector<std::size_t> imported;
  };
  // The two cases reach the two checks of the link count: the first stops before any import, the
  // second only when the old file is held for replacement, after entry 0 was imported.
  for (const Case& c :
       {Case{"linked before the run", true, {}}, Case{"linked during the run", false, {0}}}) {
    // Must go before `out` is rewritten: a name left from the previous case would make the new
    // link fail and the count 2 from the start.
    std::filesystem::remove(other);
    test::write_file(out, old);
    if (c.linked_before) {
      ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
    }
    const PackResult result = pack({image(1)}, {std::nullopt}, [&] {
      if (!c.linked_before) {
        // A failure here leaves only the lambda; the pack still runs on.
        ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
      }
    });
    EXPECT_EQ(result.status, PackStatus::linked) << c.what;
    EXPECT_EQ(result.names, 2u) << c.what;
    EXPECT_EQ(imported, c.imported) << c.what;
    EXPECT_EQ(test::read_file(out), old) << c.what;
    // Equal bytes alone would not show that `out` was left in place; the same inode does.
    EXPECT_EQ(stat_of(out).st_ino, stat_of(other).st_ino) << c.what << ": still one file";
    EXPECT_TRUE(temporaries(dir.path("")).empty()) << c.what;
  }
}

}  // namespace
}  // namespace vek
