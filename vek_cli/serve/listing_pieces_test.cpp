/*
 * Checks the survey cache, the summary and the pieces on small VEK files built in memory. Each
 * test reads a layout through Opened, gets a survey from a SurveyCache under a made-up version
 * string, and hands both to the function under test. The whole listing from list_file serves as
 * the reference for the pieces.
 */
#include "vek_cli/serve/listing_pieces.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "vek_cli/serve/listing.h"

namespace vek_cli::serve {
namespace {

// Three entries of 2 x 2: 0 and 2 alike, 1 with 4 bytes of room to spare when `spare`.
vek::test::Bytes three_entries(bool spare) {
  vek::test::VekFile vek;
  vek.width = 2;
  vek.height = 2;
  vek::test::Bytes roomy = vek::test::reference_entry({5, 6, 7, 8}, 2, 2);
  // The zeros follow the entry's records, so they add to its room and not to what is stored.
  if (spare) roomy.insert(roomy.end(), 4, 0);
  vek.add_entry(vek::test::reference_entry({1, 2, 3, 4}, 2, 2));
  vek.add_entry(roomy);
  vek.add_entry(vek::test::reference_entry({1, 2, 3, 4}, 2, 2));
  return vek.bytes();
}

ServedFile served_as(const char* name) {
  ServedFile served;
  served.name = name;
  return served;
}

struct Opened {
  explicit Opened(const vek::test::Bytes& bytes) : file(vek::test::memory_file(bytes)) {
    vek::LayoutRead read = vek::read_layout(file);
    // EXPECT, because a fatal assertion cannot be used in a constructor; a bad layout is reported
    // and the test goes on.
    EXPECT_EQ(read.status, vek::LayoutStatus::ok) << read.problem;
    layout = read.layout;
  }
  vek::File file;
  vek::Layout layout;
};

TEST(SurveyCache, OneSurveyAVersionSharedByEveryAsker) {
  Opened opened(three_entries(true));
  SurveyCache cache;
  Refusal refusal;
  const auto first = cache.get(opened.file, opened.layout, "v1", "f.vek", refusal);
  const auto again = cache.get(opened.file, opened.layout, "v1", "f.vek", refusal);
  ASSERT_NE(first, nullptr);
  // Compares pointers, so an equal but newly made survey would fail.
  EXPECT_EQ(first, again);
  const auto next = cache.get(opened.file, opened.layout, "v2", "f.vek", refusal);
  ASSERT_NE(next, nullptr);
  // The bytes are unchanged, so only the new version string can have caused a second survey. As
  // first is still held, its address cannot have been reused.
  EXPECT_NE(next, first);
  EXPECT_EQ(next->version, "v2");
}

TEST(ListSummary, SaysWhetherAnyEntryHasSpareRoom) {
  for (const bool spare : {true, false}) {
    Opened opened(three_entries(spare));
    // A new cache each time round: both files go by version "v", so a shared one would answer for
    // the second file with the survey of the first.
    SurveyCache cache;
    Refusal refusal;
    const auto surveyed = cache.get(opened.file, opened.layout, "v", "f.vek", refusal);
    ASSERT_NE(surveyed, nullptr);
    const nlohmann::json summary = list_summary(served_as("f.vek"), opened.layout, *surveyed);
    EXPECT_EQ(summary["spare_room"], spare) << spare;
    EXPECT_EQ(summary["entry_count"], 3);
    EXPECT_EQ(summary["version"], "v");
  }
}

TEST(ListPiece, GivesTheWholeListingsItemsCutAtTheLastEntry) {
  Opened opened(three_entries(true));
  const ServedFile served = served_as("f.vek");
  SurveyCache cache;
  Refusal refusal;
  const auto surveyed = cache.get(opened.file, opened.layout, "v", "f.vek", refusal);
  ASSERT_NE(surveyed, nullptr);
  const std::optional<std::string> whole = list_file(served, opened.file, opened.layout, refusal);
  ASSERT_TRUE(whole);
  const nlohmann::json entries = nlohmann::json::parse(*whole)["entries"];
  const std::optional<std::string> piece =
      list_piece(served, opened.file, opened.layout, *surveyed, 1, 5, refusal);
  ASSERT_TRUE(piece);
  const nlohmann::json items = nlohmann::json::parse(*piece);
  EXPECT_EQ(items["first"], 1);
  ASSERT_EQ(items["entries"].size(), 2u);
  EXPECT_EQ(items["entries"][0], entries[1]);
  EXPECT_EQ(items["entries"][1], entries[2]);
  // Entries 0 and 2 hold the same pixels at other offsets: each has its own version.
  EXPECT_NE(entries[0]["version"], entries[2]["version"]);
}

TEST(ListPiece, RefusesWhatLiesOutsideTheFile) {
  Opened opened(three_entries(true));
  const ServedFile served = served_as("f.vek");
  SurveyCache cache;
  Refusal refusal;
  const auto surveyed = cache.get(opened.file, opened.layout, "v", "f.vek", refusal);
  ASSERT_NE(surveyed, nullptr);
  struct Case {
    std::uint64_t first, count;
  };
  // In turn: a first equal to the entry count, one past the last index; a count of zero; and a
  // count of 1025, one over the most allowed.
  for (const Case c : {Case{3, 1}, Case{0, 0}, Case{0, PIECE_ENTRIES_MOST + 1}}) {
    // New for each case, so that a 400 left by the case before cannot pass for this one.
    Refusal refused;
    EXPECT_FALSE(
        list_piece(served, opened.file, opened.layout, *surveyed, c.first, c.count, refused))
        << c.first << " " << c.count;
    EXPECT_EQ(refused.status, 400) << c.first << " " << c.count;
  }
}

}  // namespace
}  // namespace vek_cli::serve
