// What the commands that write images refuse to write over: a VEK file, whatever it is
// called and whatever --force says, and any other file without --force. pack makes a VEK
// file, and replaces one at its OUT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

constexpr unsigned W = 6, H = 4;

// Each test starts with a VEK file of three 6 x 4 entries and with a sheet and an export folder
// made from it, the inputs unsheet and pack need. The setup runs use EXPECT because gtest's ASSERT
// macros cannot be used in a constructor.
class Overwrite : public testing::Test {
 protected:
  Overwrite() {
    write_file(vek, canonical_file(W, H, sample_images(W, H, 3, 5)).bytes());
    // Other dimensions and another entry count than `vek`, so a file pack rebuilds from `exported`
    // cannot equal these bytes by chance.
    write_file(victim_bytes, canonical_file(9, 2, sample_images(9, 2, 2, 8)).bytes());
    EXPECT_EQ(vek_run({"sheet", vek, sheet}).status, 0);
    EXPECT_EQ(vek_run({"export", vek, exported}).status, 0);
  }

  // Takes its own copy of the arguments, so putting the program in front leaves a case's `args` as
  // they were.
  RunResult vek_run(std::vector<std::string> args) {
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // Declared first: the paths below are built from it, and members are initialised in order of
  // declaration.
  TempDir dir;
  const std::string vek = dir.path("in.vek");
  const std::string sheet = dir.path("sheet.png");
  const std::string exported = dir.path("exported");
  // A VEK file's bytes, kept apart; each case puts a copy where a run would write.
  const std::string victim_bytes = dir.path("kept");
};

TEST_F(Overwrite, AVekFileIsNeverWrittenOverAndAnotherFileOnlyWithForce) {
  const std::string out = dir.path("out");
  const std::string notes = dir.path("notes.png");
  const Bytes victim = read_file(victim_bytes);
  const Bytes other = bytes({'n', 'o', 't', 'e', 's'});
  const struct {
    const char* name;
    std::vector<std::string> args;
    // The output itself for sheet and pack; for export and unsheet, one file inside the folder
    // they write to.
    std::string target;  // where the case puts its file
    bool vek_file;       // else `other`
    // Only the tail of the message: for notes.png the whole line is "vek: ", the target's path,
    // then ": already exists; --force writes over it".
    std::string err;     // "": the run writes over the target
  } cases[] = {
      {"sheet over FILE's neighbour, swapped",
       {"sheet", vek, dir.path("victim.vek")},
       dir.path("victim.vek"),
       true,
       ": is a VEK file; the sheet is a PNG"},
      {"sheet over it, forced",
       {"sheet", vek, dir.path("victim.vek"), "--force"},
       dir.path("victim.vek"),
       true,
       ": is a VEK file; the sheet is a PNG"},
      {"sheet over a VEK file by content",
       {"sheet", vek, dir.path("victim.png"), "--force"},
       dir.path("victim.png"),
       true,
       ": is a VEK file; the sheet is a PNG"},
      {"sheet over FILE itself",
       {"sheet", vek, vek, "--force"},
       vek,
       true,
       ": is a VEK file; the sheet is a PNG"},
      {"sheet over a file",
       {"sheet", vek, notes},
       notes,
       false,
       ": already exists; --force writes over it"},
      {"sheet over a file, forced", {"sheet", vek, notes, "--force"}, notes, false, ""},
      {"export over a VEK file",
       {"export", vek, exported, "--force"},
       exported + "/00001.png",
       true,
       ": is a VEK file; the export writes images there"},
      {"export over a file",
       {"export", vek, out},
       out + "/00000.png",
       false,
       ": already exists; --force writes over it"},
      {"export over a file, forced",
       {"export", vek, out, "--force"},
       out + "/00000.png",
       false,
       ""},
      {"unsheet over a VEK file",
       {"unsheet", sheet, out, "--force"},
       out + "/vek.json",
       true,
       ": is a VEK file; unsheet writes images there"},
      {"unsheet over a file",
       {"unsheet", sheet, out},
       out + "/00002.png",
       false,
       ": already exists; --force writes over it"},
      {"unsheet over a file, forced",
       {"unsheet", sheet, out, "--force"},
       out + "/00002.png",
       false,
       ""},
      // Rebuilding a file is what pack is for.
      {"pack over a VEK file",
       {"pack", exported, dir.path("victim.vek")},
       dir.path("victim.vek"),
       true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    write_file(vek, canonical_file(W, H, sample_images(W, H, 3, 5)).bytes());
    const Bytes file = read_file(vek);
    // Puts back what an earlier case took away: the export case ends by removing 00001.png from
    // this folder, and pack later needs it whole. It has to run before the target is placed, since
    // export refuses a VEK file in its way even with --force.
    ASSERT_EQ(vek_run({"export", vek, exported, "--force"}).status, 0);
    const Bytes placed = c.vek_file ? victim : other;
    // When the target is the run's own input, that file already is the VEK file in the way;
    // putting the victim there would change the input.
    if (c.target != vek) write_file(c.target, placed);
    const RunResult r = vek_run(c.args);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(read_file(c.target), placed);
    } else {
      EXPECT_EQ(r.err, "vek: " + c.target + c.err + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.status, 1);
      // A refused run must leave the target byte for byte as it was placed.
      EXPECT_EQ(read_file(c.target), c.target == vek ? file : placed);
      // Nothing else is written either.
      EXPECT_EQ(std::filesystem::exists(out + "/vek.json"), c.target == out + "/vek.json");
    }
    EXPECT_EQ(read_file(vek), file);
    // Several cases share victim.vek or notes.png, so each clears its target for the next.
    if (c.target != vek) std::filesystem::remove(c.target);
  }
}

}  // namespace
}  // namespace vek::test
