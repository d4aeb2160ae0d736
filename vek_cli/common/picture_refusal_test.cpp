/*
 * Runs real imports of a tiny picture held in memory and checks the words made from their results.
 * The failing cases cover a wrong width, a wrong height, a picture not read and an output not
 * written. Only the size cases have fixed words; the others must pass on the import's own message
 * unchanged. A last test checks that success gives an empty string.
 */
#include "vek_cli/common/picture_refusal.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

// A 3 x 2 PGM of the given maxval.
Bytes pgm(int maxval) {
  const std::string header = "P5\n3 2\n" + std::to_string(maxval) + "\n";
  Bytes bytes(header.begin(), header.end());
  // Six pixels of one byte each, 3 x 2; their value 1 is within both maxvals used here, so no
  // pixel is out of range.
  bytes.resize(bytes.size() + 6, 1);
  return bytes;
}

TEST(PictureRefusal, NamesTheImageAndTheSizeOfTheEntriesItShouldHave) {
  struct Case {
    const char* what;
    Bytes image;
    image::Size entries;
    bool writable;
    std::string words;  // empty: the import's own, which must say something
  };
  const Case cases[] = {
      {"another size",
       pgm(255),
       {4, 2},
       true,
       "sent.pgm is 3 x 2; the entries of game.vek are 4 x 2"},
      {"another height",
       pgm(255),
       {3, 5},
       true,
       "sent.pgm is 3 x 2; the entries of game.vek are 3 x 5"},
      {"not read", pgm(7), {3, 2}, true, ""},
      {"not written", pgm(255), {3, 2}, false, ""},
  };
  for (const Case& c : cases) {
    vek::File input = vek::test::memory_file(c.image);
    // A default-constructed File serves as the output that cannot be written.
    vek::File out = c.writable ? vek::test::memory_file() : vek::File();
    const image::ImportResult imported =
        image::import_image(input, "sent.pgm", image::ImportOptions{}, c.entries, out);
    // Stops the test if the import succeeds, since the words of a refusal would then mean nothing.
    ASSERT_NE(imported.status, image::ImportStatus::done) << c.what;
    const std::string words = picture_refusal(imported, "game.vek", c.entries);
    if (c.words.empty()) {
      EXPECT_TRUE(words.starts_with("sent.pgm")) << c.what << ": " << words;
      EXPECT_EQ(words, imported.message) << c.what;
    } else {
      EXPECT_EQ(words, c.words) << c.what;
    }
  }
}

TEST(PictureRefusal, HasNoWordsForAPictureTaken) {
  vek::File input = vek::test::memory_file(pgm(255));
  vek::File out = vek::test::memory_file();
  const image::ImportResult imported =
      image::import_image(input, "sent.pgm", image::ImportOptions{}, {3, 2}, out);
  ASSERT_EQ(imported.status, image::ImportStatus::done) << imported.message;
  EXPECT_EQ(picture_refusal(imported, "game.vek", {3, 2}), "");
}

}  // namespace
}  // namespace vek_cli
