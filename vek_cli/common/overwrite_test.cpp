/*
 * Checks which paths count as VEK files and what refusal follows with and without force. Each case
 * is written to a temporary folder under its own name, so that name and contents can disagree:
 * text named `.vek` counts, and so does a whole VEK file named `.png`.
 */
#include "vek_cli/common/overwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek_cli {
namespace {

using vek::test::Bytes;

TEST(Overwrite, AVekFileIsToldByItsNameOrByEntriesThatAllDecode) {
  const vek::test::TempDir dir;
  const Bytes whole = vek::test::canonical_file(4, 3, vek::test::sample_images(4, 3, 2, 1)).bytes();
  // A table of offsets inside the file, whose records do not decode: RAW bytes may read so.
  vek::test::VekFile broken;
  broken.width = 4;
  broken.height = 3;
  broken.slots = {0};
  broken.body = vek::test::bytes({9, 0, 9, 0, 1, 2});
  Bytes png = vek::test::bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
  // The signature replaces the first eight bytes and the rest stays a VEK file's, so this case is
  // about contents that begin as another format.
  png.insert(png.end(), whole.begin() + 8, whole.end());
  const struct {
    const char* name;
    Bytes bytes;
    bool vek;
  } cases[] = {
      {"game.vek", vek::test::bytes({'h', 'i'}), true},
      {"GAME.VEK", {}, true},
      {"game.png", whole, true},
      {"no-entries.png", vek::test::canonical_file(4, 3, {}).bytes(), false},
      {"broken.raw", broken.bytes(), false},
      {"like.png", png, false},
      {"notes.txt", vek::test::bytes({'n', 'o', 't', 'e', 's', ' ', 'h', 'e', 'r', 'e', '.', '.'}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path(c.name);
    EXPECT_FALSE(holds_vek_file(path));  // not there yet
    vek::test::write_file(path, c.bytes);
    EXPECT_EQ(holds_vek_file(path), c.vek);
    // The missing first path must be passed over and the second one named. Force is on, so only a
    // VEK file is still refused.
    const std::string refusal =
        overwrite_refusal({dir.path("none"), path}, "the sheet is a PNG", true);
    EXPECT_EQ(refusal, c.vek ? path + ": is a VEK file; the sheet is a PNG" : "");
    EXPECT_EQ(overwrite_refusal({path}, "-", false),
              path + (c.vek ? ": is a VEK file; -" : ": already exists; --force writes over it"));
  }
  // A FIFO is never opened, which would wait for a writer.
  const std::string fifo = dir.path("fifo.vek");
  // The name ends in .vek, so this also holds the check for a regular file to coming before the
  // check of the name.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(holds_vek_file(fifo));
  EXPECT_EQ(overwrite_refusal({dir.path("none")}, "-", false), "");
}

}  // namespace
}  // namespace vek_cli
