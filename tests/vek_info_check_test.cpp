// vek info and vek check on whole and damaged files, against what grab_vek makes of them;
// the command line's help, version and usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Builds small VEK files byte by byte, runs the vek program on them as a child process, and
// compares standard output, standard error and exit status with exact expectations. laid_out turns
// body positions and record pieces into a file, vek_on writes it to the fixture's one path and
// runs a command there, and tests with several files call run directly. Expected offsets are
// worked out by hand from this width and height, so changing either, or a record's length, means
// recomputing them. Where the environment variable for the wrapper is cleared, it is put back
// before the test ends.
constexpr unsigned W = 8, H = 3;

// Three rows of width 8 as stored, each case's fault made by hand.
const Bytes CANONICAL = bytes({0xFF, 0xFF, 2, 0, 3, 0, 5, 0, 7, 0xFF, 0xFF});  // 11 bytes
// A blank row is stored as FF FF alone, so three of them take 6 bytes. In CANONICAL above, the
// middle row is lead 2, run 3 and the pixels 5, 0, 7, with both numbers as two bytes, low byte
// first: 2 + 7 + 2 = 11 bytes.
const Bytes BLANK = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});               // 6 bytes
// The middle row is blank too, but spelled as lead 0 and run 0 in four bytes instead of FF FF. It
// reads without error, so it tests "not canonical" apart from "broken": 2 + 4 + 2 = 8 bytes.
const Bytes NOT_CANONICAL = bytes({0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF});       // 8 bytes

// A file of width 8 and height 3 laid out by hand: `slots` are positions in the body.
Bytes laid_out(std::vector<std::uint32_t> slots, std::initializer_list<Bytes> pieces,
               Bytes magic = {'V', 'E', 'K', '1'}) {
  // Only the first four of the six bytes reported as pad are set below; the closing abcd in the
  // expected output comes from VekFile's own defaults.
  VekFile f;
  f.width = W;
  f.height = H;
  f.magic = std::move(magic);
  // Pieces are joined with no gap and nothing ties them to the slots, so a case can leave unused
  // bytes, point two entries at one record, or start an entry in the middle of another.
  for (const Bytes& piece : pieces) f.body.insert(f.body.end(), piece.begin(), piece.end());
  // Slots count from the start of the body, and the file holds them as offsets from its first
  // byte. With two slots the body starts at 12 + 2 * 4 = 20, so {0, 11} becomes offsets 20 and 31.
  f.slots = std::move(slots);
  return f.bytes();
}

// Fixture with a temporary directory and one input path, which successive runs within a test
// overwrite.
class VekInfoCheck : public testing::Test {
 protected:
  // Replaces the file at path and then runs vek on it. The file name is not added to the
  // arguments: {"check", path} only gains the program in front, so the caller places path where
  // the command expects it. The file stays there afterwards, which the truncation sweep uses to
  // give grab_vek the same bytes.
  RunResult vek_on(const Bytes& file, std::vector<std::string> args) {
    write_file(path, file);
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // Must be declared before path, whose initializer calls it: members are initialized in
  // declaration order.
  TempDir dir;
  const std::string path = dir.path("in.vek");
};

// One input file with what both commands must say about it, so that check's verdict and info's
// JSON are tested on identical bytes.
struct Damaged {
  const char* name;
  Bytes file;
  // Empty means that check finds nothing wrong and exits with 0; otherwise the whole of standard
  // output, with exit status 1.
  std::string check;  // what check prints
  // In these entries stored is null when the records cannot be read to the end. room is the
  // distance to the next larger offset in the table, even one past the end of the file, and null
  // when there is none.
  std::string json;   // the entries of info --json, as JSON
  // Bytes outside the header, the table and the rows that could be read, with overlapped bytes
  // counted once. The whole rows before a fault count as used: in the broken file 19 bytes follow
  // entry 0, and the FF FF that opens entries 1 and 3 takes 4 of them, leaving 15.
  std::uint64_t unused;
  // Stays true when entries share an offset, but is false for a gap, a record in another spelling,
  // a broken entry or an overlap.
  bool compact;
};

// In the broken file six slots put the body at 12 + 6 * 4 = 36, and 25 bytes of pieces end it at
// 61. with_slot then stores 8 in slot 4 as an offset from the start of the file, a value laid_out
// cannot give because its positions start at the body. Slot 5 is 9000, hence offset 9036, which
// also makes entry 3's room 9036 - 56 = 8980.
std::vector<Damaged> damaged_files() {
  // With three slots the body starts at 24; with two at 20.
  return {
      {"whole and compact", laid_out({0, 11}, {CANONICAL, BLANK}), "",
       R"j([{"index":0,"offset":20,"stored":11,"room":11,"canonical":true,"shares":[],"overlaps":[],"problem":null},
           {"index":1,"offset":31,"stored":6,"room":null,"canonical":true,"shares":[],"overlaps":[],"problem":null}])j",
       0, true},
      {"shared offsets", laid_out({0, 11, 0}, {CANONICAL, BLANK}), "",
       R"j([{"index":0,"offset":24,"stored":11,"room":11,"canonical":true,"shares":[2],"overlaps":[],"problem":null},
           {"index":1,"offset":35,"stored":6,"room":null,"canonical":true,"shares":[],"overlaps":[],"problem":null},
           {"index":2,"offset":24,"stored":11,"room":11,"canonical":true,"shares":[0],"overlaps":[],"problem":null}])j",
       0, true},
      {"records poke_vek writes otherwise", laid_out({0, 11}, {CANONICAL, NOT_CANONICAL}), "",
       R"j([{"index":0,"offset":20,"stored":11,"room":11,"canonical":true,"shares":[],"overlaps":[],"problem":null},
           {"index":1,"offset":31,"stored":8,"room":null,"canonical":false,"shares":[],"overlaps":[],"problem":null}])j",
       0, false},
      {"a gap and bytes after the last", laid_out({0, 15}, {CANONICAL, {9, 9, 9, 9}, BLANK, {1}}),
       "",
       R"j([{"index":0,"offset":20,"stored":11,"room":15,"canonical":true,"shares":[],"overlaps":[],"problem":null},
           {"index":1,"offset":35,"stored":6,"room":null,"canonical":true,"shares":[],"overlaps":[],"problem":null}])j",
       5, false},
      {"every kind of broken",
       with_slot(laid_out({0, 6, 16, 20, 0, 9000},
                          {BLANK, bytes({0xFF, 0xFF, 6, 0, 3, 0, 1, 2, 3, 0}), bytes({9, 0, 0, 0}),
                           bytes({0xFF, 0xFF, 0, 0, 2})},
                          bytes({1, 2, 3, 4})),
                 4, 8),
       "entry 1: row 1: lead 6 + run 3 passes the row's 8 bytes\n"
       "entry 2: row 0: lead 9 passes the row's 8 bytes\n"
       "entry 3: row 1: cut short at the end of the file\n"
       "entry 4: offset 8 is inside the header or table\n"
       "entry 5: offset 9036 is past the end of the file (61 bytes)\n",
       R"j([{"index":0,"offset":36,"stored":6,"room":6,"canonical":true,"shares":[],"overlaps":[],"problem":null},
           {"index":1,"offset":42,"stored":null,"room":10,"canonical":false,"shares":[],"overlaps":[],
            "problem":"row 1: lead 6 + run 3 passes the row's 8 bytes"},
           {"index":2,"offset":52,"stored":null,"room":4,"canonical":false,"shares":[],"overlaps":[],
            "problem":"row 0: lead 9 passes the row's 8 bytes"},
           {"index":3,"offset":56,"stored":null,"room":8980,"canonical":false,"shares":[],"overlaps":[],
            "problem":"row 1: cut short at the end of the file"},
           {"index":4,"offset":8,"stored":null,"room":28,"canonical":false,"shares":[],"overlaps":[],
            "problem":"offset 8 is inside the header or table"},
           {"index":5,"offset":9036,"stored":null,"room":null,"canonical":false,"shares":[],"overlaps":[],
            "problem":"offset 9036 is past the end of the file (61 bytes)"}])j",
       15, false},
      {"records that run into other entries' places", laid_out({0, 9, 11}, {CANONICAL, BLANK}),
       "entry 0: overlaps entry 1\n"
       "entry 1: overlaps entry 0 and 1 more\n"
       "entry 2: overlaps entry 1\n",
       R"j([{"index":0,"offset":24,"stored":11,"room":9,"canonical":true,"shares":[],"overlaps":[1],"problem":null},
           {"index":1,"offset":33,"stored":6,"room":2,"canonical":true,"shares":[],"overlaps":[0,2],"problem":null},
           {"index":2,"offset":35,"stored":6,"room":null,"canonical":true,"shares":[],"overlaps":[1],"problem":null}])j",
       0, false},
  };
}

// Non-canonical records, gaps and shared offsets are no problem to check, while faults and
// overlaps are. info exits with 0 on the same files, since describing a broken entry is a
// successful run.
TEST_F(VekInfoCheck, DescribeDamagedFilesEntryByEntry) {
  for (const Damaged& c : damaged_files()) {
    SCOPED_TRACE(c.name);
    const RunResult check = vek_on(c.file, {"check", path});
    // The comparison is exact, so this also fixes the order of the lines and that sound entries
    // are not mentioned.
    EXPECT_EQ(check.out, c.check);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.status, c.check.empty() ? 0 : 1);

    const RunResult info = vek_on(c.file, {"info", "--json", path});
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(info.status, 0);
    // With exceptions turned off, bad JSON gives a discarded value, which the assertion after it
    // reports along with the text instead of ending the test on a throw.
    const nlohmann::json got = nlohmann::json::parse(info.out, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << info.out;
    // Parsed values are compared, so spacing and key order are free, but the order of the entries
    // and of the numbers in shares and overlaps is not.
    EXPECT_EQ(got["entries"], nlohmann::json::parse(c.json));
    EXPECT_EQ(got["width"], W);
    EXPECT_EQ(got["height"], H);
    EXPECT_EQ(got["entry_count"], got["entries"].size());
    // The header's free bytes are reported as hex, as found. The broken file starts with 1, 2, 3,
    // 4 rather than VEK1 and still has to be read as a VEK file, so those four bytes are not
    // required to match.
    EXPECT_EQ(got["pad"], c.file[0] == 1 ? "01020304abcd" : "56454b31abcd");
    EXPECT_EQ(got["size"], c.file.size());
    EXPECT_EQ(got["unused_bytes"], c.unused);
    EXPECT_EQ(got["compact"], c.compact);
    // The eight keys are the ones looked up above; a new key in the output fails here until it is
    // added to the test.
    EXPECT_EQ(got.size(), 8u) << "exactly the documented keys";
  }
}

TEST_F(VekInfoCheck, PrintsTheHeaderTheEntriesAndTheSummaryAsText) {
  // with_slot replaces the 17 of entry 3 by offset 4, inside the header. Nothing then points at
  // BLANK, and its 6 bytes are the unused ones. The size is 28 + 11 + 8 + 6 = 53, and entry 3's
  // room runs from 4 to the first record at 28.
  const Bytes file = with_slot(laid_out({0, 11, 0, 17}, {CANONICAL, NOT_CANONICAL, BLANK}), 3, 4);
  const RunResult info = vek_on(file, {"info", path});
  EXPECT_EQ(
      info.out,
      "width 8\nheight 3\nentries 4\npad 56454b31abcd\nsize 53\n"
      "index     offset     stored       room  state\n"
      "    0         28         11         11  ok, shares offset with 2\n"
      "    1         39          8        end  ok, not canonical\n"
      "    2         28         11         11  ok, shares offset with 0\n"
      "    3          4          -         24  broken: offset 4 is inside the header or table\n"
      "unused bytes 6\nlayout not compact\n");
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.status, 0);
}

// Overlap is judged by the bytes read, not by room, and entries with the same offset share rather
// than overlap.
TEST_F(VekInfoCheck, AnEntryWhoseRecordsRunIntoAnotherPlaceOverlapsIt) {
  // Entry 1 starts at the last record of entry 0 (shared by entry 3); entry 2 at the last of
  // entry 1's; entry 4, broken, at the last of entry 2's.
  const Bytes file = laid_out({0, 9, 11, 0, 17}, {CANONICAL, NOT_CANONICAL});
  // Five slots put the body at 32. Entry 0 covers 32 to 43, entry 1 covers 41 to 49, entry 2
  // covers 43 to 51, and entry 4 reads one whole row from 49 to 51 before the file ends. Entry 1
  // thus meets entries 0, 2 and 3, printed as the first one "and 2 more"; entry 4 meets only entry
  // 2, because entry 1 ends where it starts.
  const RunResult info = vek_on(file, {"info", path});
  EXPECT_EQ(info.out,
            "width 8\nheight 3\nentries 5\npad 56454b31abcd\nsize 51\n"
            "index     offset     stored       room  state\n"
            "    0         32         11          9  overlaps entry 1, shares offset with 3\n"
            "    1         41          8          2  overlaps entry 0 and 2 more, not canonical\n"
            "    2         43          8          6  overlaps entry 1 and 1 more, not canonical\n"
            "    3         32         11          9  overlaps entry 1, shares offset with 0\n"
            "    4         49          -        end  broken: row 1: cut short at the end of the "
            "file, overlaps entry 2\n"
            "unused bytes 0\nlayout not compact\n");
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(info.status, 0);
  // A broken entry can also overlap. info joins both facts in one state, while check prints a line
  // for each, the fault first.
  const RunResult check = vek_on(file, {"check", path});
  EXPECT_EQ(check.out,
            "entry 0: overlaps entry 1\n"
            "entry 1: overlaps entry 0 and 2 more\n"
            "entry 2: overlaps entry 1 and 1 more\n"
            "entry 3: overlaps entry 1\n"
            "entry 4: row 1: cut short at the end of the file\n"
            "entry 4: overlaps entry 2\n");
  EXPECT_EQ(check.status, 1);
}

// Without a whole header and table there are no entries to describe, so there is a single reason
// for the file. 17 bytes hold the header, but two slots need 12 + 8 = 20.
TEST_F(VekInfoCheck, ABrokenHeaderOrTableIsAFailureWithItsReason) {
  const Bytes whole = laid_out({0, 11}, {CANONICAL, BLANK});
  const struct {
    Bytes file;
    std::string reason;
  } cases[] = {
      {{}, "the file has 0 bytes, less than the 12 of a header"},
      {resized(whole, 5), "the file has 5 bytes, less than the 12 of a header"},
      {resized(whole, 17),
       "the table of 2 entries ends at byte 20, past the end of the file (17 bytes)"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"info", "check"}) {
      const RunResult r = vek_on(c.file, {command, path});
      EXPECT_EQ(r.status, 1) << command;
      // For check the reason is its finding and goes to standard output without the file's name;
      // for info it is an error that prevents the output and goes to standard error with it.
      if (std::string(command) == "check") {
        EXPECT_EQ(r.out, c.reason + "\n");
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vek: " + path + ": " + c.reason + "\n");
      }
    }
    // Standard output must stay empty here, so that a reader of the JSON never gets half a
    // document.
    const RunResult json = vek_on(c.file, {"info", "--json", path});
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(json.err, "vek: " + path + ": " + c.reason + "\n");
    EXPECT_EQ(json.status, 1);
  }
  // A file that cannot be opened has not been checked, so even check reports it on standard error.
  const RunResult missing = run({vek_path(), "check", dir.path("missing.vek")});
  EXPECT_EQ(missing.err, "vek: " + dir.path("missing.vek") + ": No such file or directory\n");
  EXPECT_EQ(missing.status, 1);
}

TEST_F(VekInfoCheck, AFailedWriteOfTheResultsIsAFailure) {
  write_file(path, laid_out({0, 11}, {CANONICAL, BLANK}));
  // Standard output on a full device, through a shell, which the wrapper (valgrind) must not
  // run: it is not our program.
  const char* wrapper = std::getenv("VEK_TEST_WRAPPER");
  // Copied before the variable is removed, because the pointer getenv returned may not be used
  // after unsetenv.
  const std::string kept = wrapper != nullptr ? wrapper : "";
  ::unsetenv("VEK_TEST_WRAPPER");
  // The last run reads a picture, so it needs an entry number after the path, which extra
  // supplies.
  for (const std::string args : {"info", "info --json", "show"}) {
    const std::string extra = args == "show" ? " 0" : "";
    // The shell gets the program as $0 and the file as $1, both quoted, so their paths are not
    // split, while args is pasted in unquoted so that "info --json" becomes two words. exec puts
    // vek in the shell's place, and its exit status is the one seen. Writes to /dev/full fail with
    // "No space left on device".
    const RunResult r =
        run({"/bin/sh", "-c", "exec \"$0\" " + args + " \"$1\"" + extra + " >/dev/full", vek_path(),
             path});
    EXPECT_EQ(r.err, "vek: standard output: No space left on device\n") << args;
    EXPECT_EQ(r.status, 1) << args;
  }
  // The checks in the loop are EXPECTs, which do not leave the test, so a failed one still reaches
  // this line and later tests keep their wrapper.
  if (!kept.empty()) ::setenv("VEK_TEST_WRAPPER", kept.c_str(), 1);
}

// check's verdict on every entry is grab_vek's, on every truncation of a file whose entries
// are stored out of order, one of them twice.
TEST_F(VekInfoCheck, CheckAgreesWithGrabVekOverATruncationSweep) {
  // Four slots result for three pictures: entries 1 and 3 share a record, and entries 0 and 2
  // trade places. Reading entries in table order is then not the same as reading the file front to
  // back, and a cut can break an early entry while later ones are still whole.
  VekFile f = canonical_file(11, 6, sample_images(11, 6, 3, 1));
  f.slots.push_back(f.slots[1]);
  std::swap(f.slots[0], f.slots[2]);
  const Bytes whole = f.bytes();
  const std::string raw = dir.path("out.raw");
  // Runs from the empty file up to and including the full length, so the last round is the
  // undamaged file.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const RunResult check = vek_on(resized(whole, length), {"check", path});
    for (unsigned i = 0; i < f.slots.size(); ++i) {
      const RunResult grab = run({grab_vek_path(), path, std::to_string(i), raw});
      // The colon keeps a line's own entry apart from one merely named in it, as in "overlaps
      // entry 1".
      const bool listed = check.out.find("entry " + std::to_string(i) + ": ") != std::string::npos;
      // When the cut is inside the header or table, check gives one reason and lists no entry, so
      // a missing line proves nothing there. grab_vek must then fail for every entry.
      const bool table_whole = length >= f.body_offset();
      EXPECT_EQ(grab.status == 0, table_whole && !listed)
          << "length " << length << ", entry " << i << ": " << check.out << grab.out;
    }
    // Losing even the last byte cuts a record short, so only the full length passes.
    EXPECT_EQ(check.status, length == whole.size() ? 0 : 1) << length;
  }
}

// Both are results that were asked for, so they go to standard output with status 0, unlike the
// same pointers to help after a usage error.
TEST_F(VekInfoCheck, HelpAndVersionGoToStandardOutput) {
  const RunResult version = run({vek_path(), "--version"});
  EXPECT_EQ(version.out, std::string(VEK_VERSION) + "\n");
  EXPECT_EQ(version.status, 0);
  for (const char* command : {"info", "check", "export", "sheet", "show"}) {
    const RunResult help = run({vek_path(), command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("Usage: vek ") + command), std::string::npos)
        << command << help.out << help.err;
    const RunResult listed = run({vek_path(), "--help"});
    // The two spaces before and the one after match the name as it stands in the list of commands,
    // not the same word inside a description.
    EXPECT_NE(listed.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  }
}

// A file that fails must not stop the ones after it, and one failure is enough for exit status 1.
// The good file stands both first and last to show that the run reaches the end.
TEST_F(VekInfoCheck, CheckAndInfoTakeSeveralFilesAndGoThroughEveryOne) {
  const std::string good = dir.path("good.vek"), bad = dir.path("bad.vek");
  const std::string missing = dir.path("missing.vek"), cut = dir.path("cut.vek");
  write_file(good, laid_out({0, 11}, {CANONICAL, BLANK}));
  write_file(bad, laid_out({0, 6}, {BLANK, bytes({0xFF, 0xFF, 9, 0, 0, 0})}));
  write_file(cut, resized(laid_out({0, 11}, {CANONICAL, BLANK}), 5));
  const std::string bad_problem = "entry 1: row 1: lead 9 passes the row's 8 bytes";
  const std::string cut_problem = "the file has 5 bytes, less than the 12 of a header";

  const RunResult check = run({vek_path(), "check", good, bad, missing, cut, good});
  // With several files the findings are indented under the file's name, and a file without
  // problems is not named at all. The cut file's reason stays on standard output, as it does for
  // one file.
  EXPECT_EQ(check.out, bad + ":\n  " + bad_problem + "\n" + cut + ":\n  " + cut_problem + "\n");
  EXPECT_EQ(check.err, "vek: " + missing + ": No such file or directory\n");
  EXPECT_EQ(check.status, 1);
  const RunResult whole = run({vek_path(), "check", good, good});
  EXPECT_EQ(whole.out + whole.err, "");
  EXPECT_EQ(whole.status, 0);

  const RunResult info = run({vek_path(), "info", good, missing, bad});
  const RunResult info_good = run({vek_path(), "info", good});
  const RunResult info_bad = run({vek_path(), "info", bad});
  // Each description is what info prints for that file alone, under its name. The blank line comes
  // only between descriptions, so the missing file in the middle leaves no trace here.
  EXPECT_EQ(info.out, good + ":\n" + info_good.out + "\n" + bad + ":\n" + info_bad.out);
  EXPECT_EQ(info.err, "vek: " + missing + ": No such file or directory\n");
  EXPECT_EQ(info.status, 1);

  // Several files are an array of the objects one file gives, each with its file's name.
  const RunResult json = run({vek_path(), "info", "--json", missing, good, bad, cut});
  // info counts a cut header as an error, so both failures are on standard error, in the order of
  // the arguments, while the array holds only the two files that could be described.
  EXPECT_EQ(json.err, "vek: " + missing + ": No such file or directory\nvek: " + cut + ": " +
                          cut_problem + "\n");
  EXPECT_EQ(json.status, 1);
  const nlohmann::json got = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(got.is_array()) << json.out;
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string file = i == 0 ? good : bad;
    // Expected values come from a run on the single file, so this test follows any change in the
    // object itself and fixes only the added "file" key.
    nlohmann::json alone = nlohmann::json::parse(run({vek_path(), "info", "--json", file}).out);
    alone["file"] = file;
    EXPECT_EQ(got[i], alone);
  }
  const RunResult none = run({vek_path(), "info", "--json", missing, cut});
  // With nothing to describe the output is still a valid, empty array, and the status alone tells
  // of the failure.
  EXPECT_EQ(none.out, "[]\n");
  EXPECT_EQ(none.status, 1);
}

// Every command that reads a VEK file, on `file`: the arguments after `vek`.
std::vector<std::vector<std::string>> readers_of(const std::string& file, const TempDir& dir) {
  // The outputs, exported and sheet.png, must not exist beforehand, because the caller checks that
  // no command made them. put and import instead need a real picture and folder, so that the VEK
  // file is the only thing left to refuse.
  return {
      {"info", file},
      {"info", "--json", file},
      {"check", file},
      {"show", file, "0"},
      {"export", file, dir.path("exported")},
      {"sheet", file, dir.path("sheet.png")},
      {"put", file, "0", dir.path("folder/00000.png")},
      {"import", dir.path("folder"), file},
      {"serve", file},
  };
}

// The signature has to be looked at before the header and table, or the user would be told about a
// table past the end instead of the kind of file given.
TEST_F(VekInfoCheck, AFileInACommonFormatIsRefusedByEveryCommandThatReadsOne) {
  // A folder and a picture to give put and import, from a VEK file of the same size.
  const std::string good = dir.path("good.vek");
  write_file(good, laid_out({0, 11}, {CANONICAL, BLANK}));
  // One export serves three uses: the folder for import, the picture for put, and a real PNG as
  // one of the inputs.
  ASSERT_EQ(run({vek_path(), "export", good, dir.path("folder")}).status, 0);
  const Bytes real_png = read_file(dir.path("folder/00000.png"));
  const auto padded = [](Bytes start) {
    // Such a file is most often nothing like a VEK file: its table runs past its end.
    start.resize(64, 0x7F);
    return start;
  };
  const struct {
    const char* name;
    Bytes file;
    const char* format;
  } cases[] = {
      {"PNG", padded(bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})), "a PNG image"},
      // A PNG reads as a header of no entries, a table that is whole.
      {"a whole PNG", real_png, "a PNG image"},
      {"GIF89a", padded(bytes({'G', 'I', 'F', '8', '9', 'a'})), "a GIF image"},
      {"GIF87a", padded(bytes({'G', 'I', 'F', '8', '7', 'a'})), "a GIF image"},
      {"JPEG", padded(bytes({0xFF, 0xD8, 0xFF, 0xE0})), "a JPEG image"},
      {"BMP", padded(bytes({'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0})),
       "a BMP image"},
      {"TIFF little-endian", padded(bytes({'I', 'I', '*', 0, 8, 0, 0, 0})), "a TIFF image"},
      {"TIFF big-endian", padded(bytes({'M', 'M', 0, '*', 0, 0, 0, 8})), "a TIFF image"},
      {"WebP", padded(bytes({'R', 'I', 'F', 'F', 0x30, 0, 0, 0, 'W', 'E', 'B', 'P'})),
       "a WebP image"},
      {"ZIP", padded(bytes({'P', 'K', 3, 4})), "a ZIP archive"},
      {"empty ZIP", padded(bytes({'P', 'K', 5, 6})), "a ZIP archive"},
      {"spanned ZIP", padded(bytes({'P', 'K', 7, 8})), "a ZIP archive"},
      {"gzip", padded(bytes({0x1F, 0x8B, 8, 0})), "a gzip file"},
      // A VEK file whose free header bytes spell a signature is refused as well: nothing
      // in a file tells which it is, and a write into a ZIP archive must not happen.
      {"a VEK file whose free bytes spell a ZIP's",
       laid_out({0, 11}, {CANONICAL, BLANK}, bytes({'P', 'K', 3, 4})), "a ZIP archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.file);
    // The arguments are taken by value because the program's path is put in front of them.
    for (std::vector<std::string> args : readers_of(path, dir)) {
      SCOPED_TRACE(args[0]);
      args.insert(args.begin(), vek_path());
      const RunResult refused = run(args);
      EXPECT_EQ(refused.err, "vek: " + path + ": looks like " + c.format + ", not a VEK file\n");
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(refused.status, 1);
      // put and import write to this file when they accept it, so its bytes are compared after
      // each command.
      EXPECT_EQ(read_file(path), c.file);
      EXPECT_FALSE(exists(dir.path("exported")));
      EXPECT_FALSE(exists(dir.path("sheet.png")));
    }
  }
  // A VEK file whose free bytes are "BM" is no BMP when it holds entries: a BMP's reserved
  // bytes, zero, are a VEK file's height and entry count.
  const Bytes bm = laid_out({0, 11}, {CANONICAL, BLANK}, bytes({'B', 'M', 0, 0}));
  write_file(path, bm);
  const RunResult listed = run({vek_path(), "info", path});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
  // A layout that is not compact prints "layout not compact", which does not contain this text.
  EXPECT_NE(listed.out.find("layout compact"), std::string::npos);
  const RunResult checked = run({vek_path(), "check", path});
  EXPECT_EQ(checked.out + checked.err, "");
  EXPECT_EQ(checked.status, 0);
}

// A mistyped option, wherever it stands, named with the option of that command most likely
// meant; nothing is read or written.
TEST_F(VekInfoCheck, AnUnknownOptionIsNamedWithTheOneMeant) {
  // The VEK file is valid, while x.png, s.png, l.json and the folder d do not exist. A command
  // that opened its files before checking its options would complain about those instead.
  write_file(path, laid_out({0, 11}, {CANONICAL, BLANK}));
  const std::string d = dir.path("d");
  const struct {
    std::vector<std::string> args;
    std::string unknown;
    // Nearness is to the options of the command used. A one-letter -x or --zzzzzz gets no guess,
    // and the message goes straight on to the help.
    std::string meant;  // empty: none is near enough
  } cases[] = {
      {{"export", path, d, "--palete", "game.pal"}, "--palete", "--palette"},
      {{"export", "--palete=game.pal", path, d}, "--palete", "--palette"},
      {{"export", path, d, "--froce"}, "--froce", "--force"},
      {{"export", path, d, "--entires", "1"}, "--entires", "--entries"},
      {{"sheet", path, dir.path("s.png"), "--colums", "2"}, "--colums", "--columns"},
      {{"sheet", path, dir.path("s.png"), "--lab"}, "--lab", "--labels"},
      {{"show", path, "0", "--widht", "9"}, "--widht", "--width"},
      {{"show", path, "0", "-x"}, "-x", ""},
      {{"put", path, "0", "x.png", "--gorw"}, "--gorw", "--grow"},
      {{"pack", d, dir.path("o.vek"), "--quite"}, "--quite", "--quiet"},
      {{"import", d, path, "--dryrun"}, "--dryrun", "--dry-run"},
      {{"import", d, path, "--nearset"}, "--nearset", "--nearest"},
      {{"unsheet", "s.png", d, "--layuot", "l.json"}, "--layuot", "--layout"},
      {{"serve", path, "--read-onyl"}, "--read-onyl", "--read-only"},
      {{"info", path, "--jsno"}, "--jsno", "--json"},
      {{"check", path, "--zzzzzz"}, "--zzzzzz", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), vek_path());
    const RunResult r = run(args);
    const std::string& command = c.args[0];
    // The whole of standard error is compared, so the option is named once and without its value:
    // --palete=game.pal is reported as --palete.
    EXPECT_EQ(r.err, "vek " + command + ": unknown option '" + c.unknown + "'; " +
                         (c.meant.empty() ? "" : "did you mean '" + c.meant + "'? ") + "see 'vek " +
                         command + " --help'\n")
        << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    // Status 2 is for a command line that cannot be used, against 1 for a file that cannot be read
    // or has problems.
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_FALSE(exists(d));
  EXPECT_FALSE(exists(dir.path("s.png")));
}

// Covers errors found in the command line alone and those that need the file, such as entry 2 of a
// file with two entries; both exit with 2.
TEST_F(VekInfoCheck, UsageErrorsExitWithTwoAndSayWhyOnStandardError) {
  write_file(path, laid_out({0, 11}, {CANONICAL, BLANK}));
  const std::string vek_help = "; see 'vek --help'\n";
  const struct {
    std::vector<std::string> args;
    std::string err;   // the start of standard error
    // Empty stands for the help of vek itself, used when no valid command was recognized.
    std::string help;  // the command whose help it ends pointing to
  } cases[] = {
      {{}, "vek: a command is required; see 'vek --help'\n", ""},
      {{"bogus"}, "vek: 'bogus' is not a vek command; see 'vek --help'\n", ""},
      {{"exprot", path, dir.path("d")},
       "vek: 'exprot' is not a vek command; see 'vek --help'\nvek: did you mean 'export'?\n",
       ""},
      {{"inf", path},
       "vek: 'inf' is not a vek command; see 'vek --help'\nvek: did you mean 'info'?\n",
       ""},
      {{"--bogus"}, "vek: unknown option '--bogus'; see 'vek --help'\n", ""},
      {{"info"},
       "vek info: FILE is required (usage: vek info [OPTIONS] FILE...); see 'vek info --help'\n",
       "info"},
      {{"export", path},
       "vek export: DIR is required (usage: vek export [OPTIONS] FILE DIR); see 'vek export "
       "--help'\n",
       "export"},
      {{"check", "--json", path},
       "vek check: unknown option '--json'; see 'vek check --help'\n",
       "check"},
      {{"info", "--nope", path},
       "vek info: unknown option '--nope'; see 'vek info --help'\n",
       "info"},
      {{"show", path, "0", "extra"}, "vek show: The following argument was not expected", "show"},
      {{"show", path, "x"}, "vek: " + path + ": 'x' is not an entry number", "show"},
      {{"show", path, "2"}, "vek: " + path + ": no entry 2 (the file has 2 entries)", "show"},
      {{"show", path, "-1"}, "vek: " + path + ": '-1' is not an entry number", "show"},
      {{"show", path, "0", "--color=red"}, "vek show: --color: red not in", "show"},
      {{"export", path, dir.path("d"), "--entries", "0,5"},
       "vek: " + path + ": no entry 5 (the file has 2 entries)",
       "export"},
      {{"export", path, dir.path("d"), "--format", "gif"},
       "vek export: --format: gif not in",
       "export"},
      {{"export", path, dir.path("d"), "--jobs", "0"},
       "vek export: --jobs: Value 0 not in range",
       "export"},
      {{"sheet", path, dir.path("s.png"), "--scale", "0"},
       "vek sheet: --scale: Value 0 not in range",
       "sheet"},
      {{"sheet", path, dir.path("s.png"), "--columns", "x"},
       "vek sheet: --columns: Value x not in range",
       "sheet"},
      {{"show", path, "0", "--width", "0"}, "vek show: --width: Value 0 not in range", "show"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), vek_path());
    const RunResult r = run(args);
    const std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << line << r.err;
    EXPECT_EQ(r.out, "") << line;
    // rfind from position 0 can only match at the start, so this is a prefix test; messages that
    // go on with a list or range need not be written out.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << line << ": " << r.err;
    const std::string help = c.help.empty() ? vek_help : "; see 'vek " + c.help + " --help'\n";
    // Starting at size - 2 skips the final newline and finds the one before the last line. For a
    // message of one line nothing is found, and npos + 1 wraps to 0, the start of the text.
    const std::size_t last_line = r.err.rfind('\n', r.err.size() - 2) + 1;
    // A guess at a mistyped command follows the pointer to the help on a line of its own, as for
    // 'exprot', so that text ends with the guess instead.
    EXPECT_TRUE(r.err.ends_with(help) || r.err.substr(last_line).starts_with("vek: did you mean"))
        << line << ": " << r.err;
  }
  EXPECT_FALSE(exists(dir.path("d"))) << "nothing is made on a usage error";
}

}  // namespace
}  // namespace vek::test
