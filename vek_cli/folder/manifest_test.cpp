/*
 * Checks how a manifest's text becomes a Manifest and how one is written back. Round trips go
 * through write_manifest() and read_manifest() in a temporary directory and compare the exact
 * bytes as well as the values read, so a change of spacing, key order or escaping fails here. The
 * rest hand literal JSON to parse_manifest(): accepted texts are checked field by field, refused
 * ones by their message. Those messages are compared in full, apart from the ends that come from
 * the JSON parser, so rewording one means changing its row here too.
 */
#include "vek_cli/folder/manifest.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;
using vek::test::read_file;
using vek::test::TempDir;

// Copies the bytes one for one, so newlines and escapes count in the comparison, and a mismatch
// prints as text rather than as numbers.
std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(Manifest, IsWrittenALineAnEntryAndReadsBackAsItWas) {
  Manifest manifest;
  manifest.width = 320;
  manifest.height = 200;
  // Written as two lowercase hex digits a byte: 'V' is 0x56 and gives "56", and 0x0C gives "0c",
  // which shows that the leading zero is kept.
  manifest.pad = {'V', 'E', 'K', '1', 0xAB, 0x0C};
  // The quotes and the backslash have to be escaped in JSON, while the é goes out as it is.
  manifest.palette = "my \"odd\" pal\\é.pal";
  // Entry 1 has an image and an offset but is not listed, so the flag alone must keep it out.
  // Entry 3 has both an image and a shared place but no offset, and entry 4 has the largest offset
  // 32 bits hold.
  manifest.entries = {
      // listed, image, shares, offset
      {true, "00000.png", {}, 28}, {false, "dropped.png", {}, 900},           {true, "", 0, 28},
      {true, "own\t.png", 0, {}},  {true, "4294967295.png", {}, 4294967295u},
  };
  const TempDir dir;
  ASSERT_EQ(write_manifest(dir.path(""), manifest), "");
  // The literal is raw, so "own\t.png" here is a backslash and a t, the escape for the real tab in
  // the entry's name. "entry_count" stays 5 although four entries are written, which is how a
  // reader can tell that index 1 was left out.
  EXPECT_EQ(text_of(read_file(dir.path("vek.json"))), R"({
  "width": 320,
  "height": 200,
  "entry_count": 5,
  "pad": "56454b31ab0c",
  "palette": "my \"odd\" pal\\é.pal",
  "entries": [
    {"index": 0, "offset": 28, "image": "00000.png"},
    {"index": 2, "offset": 28, "shares": 0},
    {"index": 3, "image": "own\t.png", "shares": 0},
    {"index": 4, "offset": 4294967295, "image": "4294967295.png"}
  ]
}
)");
  std::string error;
  const std::optional<Manifest> read = read_manifest(dir.path("vek.json"), error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->width, manifest.width);
  EXPECT_EQ(read->height, manifest.height);
  EXPECT_EQ(read->pad, manifest.pad);
  EXPECT_EQ(read->palette, manifest.palette);
  // Checked against true and not against the manifest written, whose own flag was never set: the
  // writer puts in "entry_count" regardless.
  EXPECT_TRUE(read->counted);
  // The reader leaves an index it did not meet as a default entry, so the image and offset of
  // entry 1 must go before the two lists can be equal.
  manifest.entries[1] = {};  // not written, so not listed
  EXPECT_EQ(read->entries, manifest.entries);
}

TEST(Manifest, OfNoEntriesIsWrittenWithAnEmptyList) {
  const TempDir dir;
  // This overload asks the callback for each entry. Both come back not listed, so the array has no
  // items while "entry_count" still says 2.
  ASSERT_EQ(write_manifest(dir.path(""), ManifestHeader{2, 3, {}, "grey"}, 2,
                           [](std::uint16_t) { return ManifestEntry{}; }),
            "");
  EXPECT_EQ(text_of(read_file(dir.path("vek.json"))), R"({
  "width": 2,
  "height": 3,
  "entry_count": 2,
  "pad": "000000000000",
  "palette": "grey",
  "entries": [
  ]
}
)");
}

// The directory does not exist, so the file cannot be opened; the writer must report that and not
// create the directory itself.
TEST(Manifest, NotWrittenIsToldNamingTheFile) {
  const TempDir dir;
  const std::string missing = dir.path("missing");
  const std::string error = write_manifest(missing, Manifest{});
  EXPECT_TRUE(error.starts_with(missing + "/vek.json")) << error;
  EXPECT_FALSE(vek::test::exists(missing));
}

// Without "entry_count" the three items set the number of entries. The pad's hex digits may be of
// either case ("abCD" gives 0xAB, 0xCD), a null "shares" reads as none, and the palette's path is
// kept as written, not checked here.
TEST(Manifest, ReadsWhatExportWrites) {
  std::string error;
  const std::optional<Manifest> manifest = parse_manifest(R"({
    "width": 320, "height": 200, "pad": "56454b31abCD", "palette": "/p/game.pal",
    "entries": [
      {"index": 0, "image": "0.png", "offset": 52, "shares": null},
      {"index": 1, "image": "1.png", "offset": 900, "shares": null},
      {"index": 2, "image": "2.png", "offset": 52, "shares": 0}
    ]})",
                                                          error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->width, 320);
  EXPECT_EQ(manifest->height, 200);
  const std::array<std::uint8_t, 6> pad = {'V', 'E', 'K', '1', 0xAB, 0xCD};
  EXPECT_EQ(manifest->pad, pad);
  EXPECT_EQ(manifest->palette, "/p/game.pal");
  ASSERT_EQ(manifest->entries.size(), 3u);
  EXPECT_EQ(manifest->entries[1].image, "1.png");
  EXPECT_EQ(manifest->entries[1].shares, std::nullopt);
  EXPECT_EQ(manifest->entries[2].shares, 0u);
}

// Index 3 stands before index 2 in the array, so the checks below also show that entries are
// placed by index.
TEST(Manifest, AnEntrySharingAPlaceHasThePictureOfTheEntryItShares) {
  std::string error;
  const std::optional<Manifest> manifest = parse_manifest(R"({
    "width": 2, "height": 2, "entry_count": 4, "palette": "palette.gpl",
    "entries": [
      {"index": 0, "offset": 28, "image": "00000.png"},
      {"index": 1, "offset": 40, "image": "00001.png"},
      {"index": 3, "offset": 28, "shares": 0},
      {"index": 2, "offset": 28, "shares": 0, "image": "own.png"}
    ]})",
                                                          error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_TRUE(manifest->counted);
  EXPECT_EQ(coverage_problem(*manifest), "");
  EXPECT_EQ(manifest->entries[3].image, "");
  EXPECT_EQ(manifest->entries[3].offset, 28u);
  // Entry 3 has no image, so its picture is found through "shares": 0, which leads to "00000.png".
  EXPECT_EQ(picture_of(*manifest, 3), "00000.png");
  EXPECT_EQ(picture_of(*manifest, 2), "own.png") << "an image of its own is its picture";
  EXPECT_EQ(picture_of(*manifest, 1), "00001.png");
}

TEST(Manifest, APartialOneReadsButDoesNotCoverTheFile) {
  struct Case {
    std::string entries;
    std::string problem;
  };
  const Case cases[] = {
      {R"({"index": 2, "image": "2.png"})", "entry 0 is missing; \"entry_count\" is 3"},
      {R"({"index": 0, "image": "0.png"}, {"index": 2, "shares": 0})",
       "entry 1 is missing; \"entry_count\" is 3"},
      {R"({"index": 1, "image": "1.png"}, {"index": 0, "image": "0.png"})",
       "entry 2 is missing; \"entry_count\" is 3"},
      {R"({"image": "0.png"}, {"image": "1.png"}, {"image": "2.png"})", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<Manifest> manifest = parse_manifest(
        R"({"width": 1, "height": 1, "entry_count": 3, "entries": [)" + c.entries + "]}", error);
    ASSERT_TRUE(manifest) << c.entries << ": " << error;
    // "entry_count" sizes the list, not the items: with only index 2 given there are still three
    // elements, 0 and 1 of them not listed.
    EXPECT_EQ(manifest->entries.size(), 3u);
    EXPECT_EQ(coverage_problem(*manifest), c.problem) << c.entries;
  }
}

TEST(Manifest, EntriesAreNamedByIndexAndItemsByTheirPlace) {
  // A count of 9 lets indexes differ from places in the array, so a message that mixed up the two
  // would show.
  const std::string head = R"({"width": 2, "height": 2, "entry_count": 9, "entries": [)";
  struct Case {
    std::string entries;
    std::string error;
  };
  // An item is named by its place until its index is known to be good: index 9 is out of range, so
  // that error says "item 0", while the second item of the third row has a valid index and is
  // "entry 5". The last offset, 4294967296, is one more than 32 bits hold.
  const Case cases[] = {
      {R"({"index": 5, "image": "a"}, [1])", "item 1 must be a JSON object"},
      {R"({"index": 9, "image": "a"})",
       "item 0: \"index\" must be a whole number below \"entry_count\", 9"},
      {R"({"index": 7, "image": "a"}, {"index": 5})",
       "entry 5: \"image\" must name the image file"},
      {R"({"index": 7, "shares": 7})",
       "entry 7: \"shares\" must be null or the index of an entry before it"},
      {R"({"index": 7, "image": "a", "offset": -1})",
       "entry 7: \"offset\" must be a whole number from 0 to 4294967295"},
      {R"({"index": 7, "image": "a", "offset": 4294967296})",
       "entry 7: \"offset\" must be a whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_manifest(head + c.entries + "]}", error)) << c.entries;
    EXPECT_EQ(error, c.error) << c.entries;
  }
  // 65536 is one past the 16-bit limit and is refused for itself, even with an empty array.
  std::string error;
  EXPECT_FALSE(parse_manifest(R"({"width": 2, "height": 2, "entry_count": 65536,
      "entries": []})",
                              error));
  EXPECT_EQ(error, "\"entry_count\" must be a whole number from 0 to 65535");
}

// "entries" also appears inside an item and inside an unknown key, and neither may add to the
// list. "width" and "height" come after the array, so the order of the keys must not matter.
TEST(Manifest, OnlyTheTopLevelEntriesAreEntries) {
  std::string error;
  const std::optional<Manifest> manifest = parse_manifest(
      R"({"entries": [{"image": "a", "note": {"entries": [1, 2]}}, {"image": "b"}],
          "width": 1, "other": {"entries": [7]}, "height": 1})",
      error);
  ASSERT_TRUE(manifest) << error;
  ASSERT_EQ(manifest->entries.size(), 2u);
  EXPECT_EQ(manifest->entries[1].image, "b");
}

TEST(Manifest, AHandWrittenOneTakesIndexesInArrayOrderAndDefaults) {
  std::string error;
  const std::optional<Manifest> manifest = parse_manifest(
      R"({"width": 32, "height": 24, "entries": [{"image": "a.png"}, {"image": "b.png"}]})", error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->pad, (std::array<std::uint8_t, 6>{}));
  EXPECT_EQ(manifest->palette, "grey");
  ASSERT_EQ(manifest->entries.size(), 2u);
  EXPECT_EQ(manifest->entries[0].image, "a.png");
  EXPECT_EQ(manifest->entries[1].image, "b.png");
}

// "shares" is an index, not a place: the item at place 1 is itself entry 2, and its "shares": 1
// means "b", the first item.
TEST(Manifest, IndexesPutTheEntriesInTheirOrder) {
  std::string error;
  const std::optional<Manifest> manifest = parse_manifest(
      R"({"width": 1, "height": 1, "entries": [{"index": 1, "image": "b"},
          {"index": 2, "image": "c", "shares": 1}, {"index": 0, "image": "a"}]})",
      error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->entries[0].image, "a");
  EXPECT_EQ(manifest->entries[1].image, "b");
  EXPECT_EQ(manifest->entries[2].image, "c");
  EXPECT_EQ(manifest->entries[2].shares, 1u);
}

TEST(Manifest, ABadOneIsRefusedNamingTheKeyOrEntry) {
  const std::string entries = R"("entries": [{"image": "a.png"}])";
  struct Case {
    std::string text;
    std::string error;
  };
  // A message ending in ": " is only a prefix. Without "entry_count" the bound on "index" is the
  // number of items, so a lone item with index 1 is refused. Entry 0 can share with nothing, as no
  // entry comes before it.
  const Case cases[] = {
      {"", "not JSON: "},
      {"{\"width\": 3,", "not JSON: "},
      {"[1, 2]", "not a JSON object"},
      {"{\"width\": 4455.40499e040445}", "not JSON: number overflow parsing '4455.40499e040445'"},
      {"{\"height\": 2, " + entries + "}", "\"width\" is missing"},
      {"{\"width\": 2, " + entries + "}", "\"height\" is missing"},
      {"{\"width\": \"32\", \"height\": 2, " + entries + "}",
       "\"width\" must be a whole number from 0 to 65535"},
      {"{\"width\": 65536, \"height\": 2, " + entries + "}",
       "\"width\" must be a whole number from 0 to 65535"},
      {"{\"width\": 2, \"height\": -1, " + entries + "}",
       "\"height\" must be a whole number from 0 to 65535"},
      {"{\"width\": 2, \"height\": 2.5, " + entries + "}",
       "\"height\" must be a whole number from 0 to 65535"},
      {"{\"width\": 2, \"height\": 2, \"pad\": \"123\", " + entries + "}",
       "\"pad\" must be a string of 12 hex digits (header bytes 0-3 and 10-11)"},
      {"{\"width\": 2, \"height\": 2, \"pad\": \"0000000000g0\", " + entries + "}",
       "\"pad\" must be a string of 12 hex digits (header bytes 0-3 and 10-11)"},
      {"{\"width\": 2, \"height\": 2, \"palette\": 3, " + entries + "}",
       "\"palette\" must be a string: grey or a palette file"},
      {"{\"width\": 2, \"height\": 2}", "\"entries\" must be an array of entries"},
      {"{\"width\": 2, \"height\": 2, \"entries\": {}}", "\"entries\" must be an array of entries"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [3]}", "item 0 must be a JSON object"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": \"a\"}, {}]}",
       "entry 1: \"image\" must name the image file"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": 7}]}",
       "entry 0: \"image\" must name the image file"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": \"a\", \"index\": 1}]}",
       "item 0: \"index\" must be a whole number below the number of entries, 1"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": \"a\", \"index\": 0}, "
       "{\"image\": \"b\", \"index\": 0}]}",
       "items 0 and 1 of \"entries\" both have index 0"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": \"a\", \"shares\": 0}]}",
       "entry 0: \"shares\" must be null or the index of an entry before it"},
      {"{\"width\": 2, \"height\": 2, \"entries\": [{\"image\": \"a\"}, "
       "{\"image\": \"b\", \"shares\": \"0\"}]}",
       "entry 1: \"shares\" must be null or the index of an entry before it"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_manifest(c.text, error)) << c.text;
    // The parser's own wording follows such a prefix, so the test asks only that something does.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
    } else {
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

TEST(Manifest, MoreEntriesThanATableHoldsAreRefused) {
  std::string text = R"({"width": 1, "height": 1, "entries": [)";
  // The text comes to about 983,000 characters, 15 an item with its comma, well under the 16 MiB
  // limit, so it is the number of entries that gets it refused.
  for (int i = 0; i < 65536; ++i) text += std::string(i ? "," : "") + R"({"image": "a"})";
  text += "]}";
  std::string error;
  EXPECT_FALSE(parse_manifest(text, error));
  EXPECT_EQ(error, "\"entries\" holds 65536 entries; a VEK file holds at most 65535");
}

}  // namespace
}  // namespace vek_cli
