/*
 * Checks how undo files are named, listed and bounded. A name joins the changed file's key to a
 * time in microseconds, and the tests follow it from the choice of folder, through writing a name
 * and reading it back, to listing a folder and picking which undos go. The bound works on a list
 * that is already newest first, which is the order the listing test asks for. One test sets
 * VEK_UNDO_DIR for the whole process and unsets it again.
 */
#include "vek_cli/undo/undo_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/files.h"

namespace vek_cli {
namespace {

TEST(UndoFolder, IsTheOneChosenElseTheEnvironmentsElseBesideTheFile) {
  ::unsetenv("VEK_UNDO_DIR");
  // An inherited VEK_UNDO_DIR would decide these three cases, hence the unset before them.
  EXPECT_EQ(undo_folder("game.vek", ""), ".vek-undo");
  EXPECT_EQ(undo_folder("mods/game.vek", ""), "mods/.vek-undo");
  EXPECT_EQ(undo_folder("/data/game.vek", ""), "/data/.vek-undo");
  ::setenv("VEK_UNDO_DIR", "/tmp/undos", 1);
  // The environment's folder is taken as it stands, without mods/ before it; so is the chosen one
  // below, which wins while the variable is still set.
  EXPECT_EQ(undo_folder("mods/game.vek", ""), "/tmp/undos");
  EXPECT_EQ(undo_folder("mods/game.vek", "here"), "here");
  ::unsetenv("VEK_UNDO_DIR");
}

TEST(UndoName, SaysTheFileAndTheTimeAndReadsBack) {
  // 2027-01-02 22:15:00 UTC and 123456 microseconds.
  const std::int64_t micros = std::int64_t{1798928100} * 1000000 + 123456;
  // The key drops the folders, so mods/ does not show in the name.
  const std::string name = undo_name(undo_key("mods/game.vek"), micros);
  EXPECT_EQ(name, "game.vek.20270102T221500.123456Z.vekpatch");
  EXPECT_EQ(undo_time(name, "game.vek"), micros);
  EXPECT_EQ(time_words(micros), "2027-01-02 22:15:00.123456 UTC");
  // Names of the same second sort by their microseconds, and seconds before them.
  EXPECT_LT(undo_name("a", micros - 1000000 + 999999), undo_name("a", micros));
}

TEST(UndoName, OfAnotherFileOrNoUndoIsNotOne) {
  // From the third row on, a good name is spoilt in one place: a suffix too many, a digit for the
  // dot, a letter in the day, no Z, and at last no time at all.
  const struct {
    std::string name;
    std::string key;
  } others[] = {
      {"game.vek.20270102T221500.123456Z.vekpatch", "game"},       // game's key is shorter
      {"game.vek.20270102T221500.123456Z.vekpatch", "other.vek"},  // another file's
      {"game.vek.20270102T221500.123456Z.vekpatch.part", "game.vek"},
      {"game.vek.20270102T2215001123456Z.vekpatch", "game.vek"},
      {"game.vek.2027010xT221500.123456Z.vekpatch", "game.vek"},
      {"game.vek.20270102T221500.123456.vekpatch", "game.vek"},
      {"game.vek", "game.vek"},
  };
  for (const auto& other : others) {
    EXPECT_FALSE(undo_time(other.name, other.key)) << other.name << " of " << other.key;
  }
}

TEST(UndoBound, KeepsTheNewestWithinTheCountAndTheBytes) {
  const auto undos = [](std::size_t count, std::uint64_t size) {
    std::vector<UndoFile> files;
    for (std::size_t i = 0; i < count; ++i) {
      // Appended, not `"u" + ...`: g++ 12 warns falsely of that (-Wrestrict).
      std::string path = "u";
      path += std::to_string(i);
      // Times fall from count to 1, so undos(3, 100) is newest first with times 3, 2, 1.
      files.push_back({path, static_cast<std::int64_t>(count - i), size});
    }
    return files;
  };
  const struct {
    const char* what;
    std::vector<UndoFile> files;
    UndoBound bound;
    std::size_t kept;
  } cases[] = {
      {"20 of 20", undos(20, 10), {}, 20},
      {"21 of 20", undos(21, 10), {}, 20},
      {"25 of 20", undos(25, 10), {}, 20},
      {"bytes reached exactly", undos(5, 10), {20, 50}, 5},
      {"bytes passed", undos(5, 10), {20, 45}, 4},
      {"the newest alone past the bytes", undos(3, 100), {20, 50}, 1},
      {"none", {}, {}, 0},
  };
  for (const auto& c : cases) {
    const std::vector<UndoFile> gone = beyond_bound(c.files, c.bound);
    // Stops the test on a wrong count, since the loop below indexes c.files by it.
    ASSERT_EQ(gone.size(), c.files.size() - c.kept) << c.what;
    // The ones that go are the oldest.
    for (std::size_t i = 0; i < gone.size(); ++i) {
      EXPECT_EQ(gone[i].path, c.files[c.kept + i].path) << c.what;
    }
  }
}

TEST(UndoFolder, ListsTheUndosOfOneFileNewestFirst) {
  const vek::test::TempDir dir;
  const std::string folder = dir.path("undo");
  // A missing folder gives an empty list, not a null optional, which callers take as a failure to
  // read.
  EXPECT_EQ(list_undos(folder, "a.vek")->size(), 0u);  // no folder: no undo
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // Written out of order, so that the listing must sort; each file's size equals its time, which
  // ties sizes to the right names.
  for (const std::int64_t micros : {3, 1, 2}) {
    vek::test::write_file(folder + "/" + undo_name("a.vek", micros), vek::test::Bytes(micros, 1));
  }
  // These two carry later times than a.vek's three, so either would come first if it were wrongly
  // listed.
  vek::test::write_file(folder + "/" + undo_name("b.vek", 9), {1});
  vek::test::write_file(folder + "/" + undo_name("a.vek", 7) + ".part", {1});
  const std::optional<std::vector<UndoFile>> found = list_undos(folder, "a.vek");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*found)[i].micros, static_cast<std::int64_t>(3 - i));
    EXPECT_EQ((*found)[i].size, 3 - i);
    EXPECT_EQ((*found)[i].path, folder + "/" + undo_name("a.vek", (*found)[i].micros));
  }
}

TEST(UndoSize, IsInWordsAsTheMessagesGiveIt) {
  EXPECT_EQ(size_words(1), "1 byte");
  EXPECT_EQ(size_words(340), "340 bytes");
  // 1229 / 1024 is just over 1.2.
  EXPECT_EQ(size_words(1229), "1.2 KiB");
  EXPECT_EQ(size_words(std::uint64_t{3} << 20), "3.0 MiB");
}

}  // namespace
}  // namespace vek_cli
