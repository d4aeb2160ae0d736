// vek diff and vek apply end to end: a patch made of two files and put into copies of the first,
// as they are and with their entries moved; applied twice; the table of what an entry may hold
// with and without --force; patches cut and damaged; files of another size. vek info and vek
// check on a patch. (Applies failed or killed at each call are in write_faults_test.cpp.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "put_pack_runs.h"

namespace vek::test {
namespace {

// Runs vek on files in a temporary folder and checks its exit status, both output streams and the
// files left behind. The fixture writes a base file and a modded one that differs from it in the
// pictures of entries 0 and 2. The usual path makes a patch from that pair with vek diff, then
// applies it to a third file, the copy, which the test has written and perhaps altered first.
// make_patch() has to run before a test uses the usual patch. `want` holds the pictures of the
// modded file and has to change along with it.
constexpr unsigned W = PROJECT_WIDTH, H = PROJECT_HEIGHT;

// An entry of `image` stored with a record of the whole width for every row: not canonical,
// the same picture.
Bytes whole_width_records(const Bytes& image) {
  // Each row becomes a skip of 0, a count of W and its W pixels, zeros included. A row takes 4 + W
  // bytes whatever it shows, so an entry of 32 x 24 takes 36 * 24 = 864. `image` must hold at
  // least W * H bytes, since rows are cut out with no check.
  Bytes out;
  for (unsigned y = 0; y < H; ++y) {
    put_u16(out, 0);
    put_u16(out, W);
    out.insert(out.end(), image.begin() + y * W, image.begin() + (y + 1) * W);
  }
  return out;
}

class Patching : public testing::Test {
 protected:
  Patching() {
    write_file(base, data.file);
    // MODDED: entries 0 and 2 changed in place by vek put, entry 3 re-encoded with its own
    // picture (no change), entry 1 and 4 (one place) untouched.
    write_file(modded, data.file);
    // Neither put passes --grow, so both succeed only if the new picture fits the entry's old
    // room, and the entries stay where the base has them.
    put(modded, 0, sparse_picture(6));
    put(modded, 2, sparse_picture(8));
    want = data.images;
    want[0] = sparse_picture(6);
    want[2] = sparse_picture(8);
  }

  // put() and make_patch() come through here too, so the wrapper is back in place before each run
  // of vek in this fixture.
  RunResult vek_run(const std::vector<std::string>& args) {
    restore_wrapper();
    return run_vek({}, args);
  }

  // Each call writes over the same picture.raw. A failed ASSERT_ leaves only this helper, not the
  // test that called it, so later failures in a test may stem from the first.
  void put(const std::string& file, unsigned entry, const Bytes& picture,
           const std::vector<std::string>& more = {}) {
    const std::string raw = dir.path("picture.raw");
    write_file(raw, picture);
    std::vector<std::string> args = {"put", file, std::to_string(entry), raw, "--format", "raw"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult r = vek_run(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Writes the patch of BASE to MODDED.
  void make_patch() {
    // Checking the whole summary line settles what the patch holds before a test relies on it: 2
    // changed and 3 unchanged make the 5 entries.
    const RunResult r = vek_run({"diff", base, modded, patch});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "2 entries changed, 3 unchanged; the patch is " + patch + "\n");
    ASSERT_EQ(r.err, "");
  }

  // Members are initialised in the order they stand here, and the paths below call dir.path(), so
  // `dir` has to come before them.
  TempDir dir;
  const SampleFile data = import_project();
  const std::string base = dir.path("base.vek"), modded = dir.path("modded.vek"),
                    patch = dir.path("mod.vekpatch"), copy = dir.path("copy.vek");
  std::vector<Bytes> want;
};

TEST_F(Patching, DiffListsTheEntriesWhosePicturesDifferAsTextAndJson) {
  // An entry stored another way with the same picture is no change.
  VekFile other;
  other.width = W;
  other.height = H;
  // Entries 1 and 3 keep their pictures but are stored in another form, so a diff of stored bytes
  // could list them too.
  for (unsigned i = 0; i < 4; ++i) other.add_entry(whole_width_records(want[i]));
  // The fifth slot points at entry 1's place. Without it the files would have different entry
  // counts, which diff refuses.
  other.slots.push_back(other.slots[1]);
  write_file(modded, other.bytes());
  // The two numbers of a record take 4 bytes and the row 32, so the new size expected for either
  // entry is 36 * 24 = 864.
  const std::size_t stored = 4 + W;
  const RunResult text = vek_run({"diff", base, modded});
  EXPECT_EQ(text.status, 0) << text.err;
  const auto line = [&](unsigned entry, std::size_t pixels) {
    return "entry " + std::to_string(entry) + ": " + std::to_string(pixels) + " pixels changed (" +
           std::to_string(reference_entry(data.images[entry], W, H).size()) + " \u2192 " +
           std::to_string(stored * H) + " bytes)\n";
  };
  std::size_t differ0 = 0, differ2 = 0;
  for (std::size_t p = 0; p < W * H; ++p) {
    // A comparison adds 1 when true and 0 when false, so the sums count differing pixels.
    differ0 += data.images[0][p] != want[0][p];
    differ2 += data.images[2][p] != want[2][p];
  }
  EXPECT_EQ(text.out, line(0, differ0) + line(2, differ2) + "2 entries changed, 3 unchanged\n");
  EXPECT_EQ(text.err, "");
  const RunResult json = vek_run({"diff", base, modded, "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // The last argument turns exceptions off: bad JSON gives a discarded value, caught by the
  // ASSERT_ below before any key is looked up.
  const nlohmann::json got = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << json.out;
  EXPECT_EQ(got["changed"].size(), 2u);
  // The array holds only the entries that differ, so position 1 is entry 2.
  EXPECT_EQ(got["changed"][1]["index"], 2);
  EXPECT_EQ(got["changed"][1]["pixels"], differ2);
  EXPECT_EQ(got["changed"][1]["modded_bytes"], stored * H);
  EXPECT_EQ(got["unchanged"], 3);
}

TEST_F(Patching, DiffThenApplyGivesModdedsFileByteForByte) {
  make_patch();
  write_file(copy, data.file);
  const RunResult r = vek_run({"apply", patch, copy});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 entries changed (0 grown), 0 already done\n");
  EXPECT_EQ(r.err, "");
  // Whole files can be compared because the copy started as the base's exact bytes and the modded
  // file was made from the same bytes in place.
  EXPECT_EQ(read_file(copy), read_file(modded));
}

TEST_F(Patching, ApplyGoesIntoACopyWhoseEntriesWereMoved) {
  make_patch();
  write_file(copy, data.file);
  // Entry 3, not in the patch, grown by another change; entry 2 moved to the end of the file
  // holding its old picture (grown away, then put back where it now lies).
  put(copy, 3, dense_picture(5), {"--grow"});
  put(copy, 2, dense_picture(9), {"--grow"});
  put(copy, 2, data.images[2]);
  // Guards the setup: with entry 2 still at its old offset, the test would pass without showing
  // that apply follows the copy's own slots.
  ASSERT_NE(slot_of(read_file(copy), 2), slot_of(data.file, 2));
  const RunResult r = vek_run({"apply", patch, copy});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Entry 3 keeps the copy's own change, since apply has to leave entries the patch does not name
  // alone.
  std::vector<Bytes> expected = want;
  expected[3] = dense_picture(5);
  expect_images(copy, expected, "applied to a moved copy");
}

TEST_F(Patching, APictureThatNoLongerFitsMovesToTheEnd) {
  // MODDED's entry 0 longer than its room in BASE.
  put(modded, 0, dense_picture(3), {"--grow"});
  want[0] = dense_picture(3);
  const RunResult made = vek_run({"diff", base, modded, patch});
  ASSERT_EQ(made.status, 0) << made.err;
  write_file(copy, data.file);
  // The dry run goes first, while the copy is untouched. It names the outcome for each entry, and
  // the real run after it must come to the same counts, 2 changed and 1 grown.
  const RunResult dry = vek_run({"apply", patch, copy, "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "entry 0: grown to the end of the file\nentry 2: in place\n"
            "2 entries would change (1 grown), 0 already done\n");
  EXPECT_EQ(read_file(copy), data.file) << "a dry run writes nothing";
  const RunResult r = vek_run({"apply", patch, copy});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 entries changed (1 grown), 0 already done\n");
  expect_images(copy, want, "grown");
}

TEST_F(Patching, AppliedTwiceTheSecondWritesNothing) {
  make_patch();
  write_file(copy, data.file);
  ASSERT_EQ(vek_run({"apply", patch, copy}).status, 0);
  const Bytes once = read_file(copy);
  // When no entry is left to write, one fixed line replaces the counts. With one left the counts
  // are printed, as for "new" in the table below.
  const RunResult again = vek_run({"apply", patch, copy});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "already applied\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(read_file(copy), once);
}

// What entry 2 of the copy holds before the apply, with and without --force.
struct HeldCase {
  const char* what;
  int holds;  // 0: the base's picture, 1: the patch's, 2: neither
  bool force;
  int status;
  const char* out;
  const char* err;  // after `vek: COPY: `, each line
  // When false, the whole file must keep its bytes. That covers entry 0 as well, which has no
  // conflict of its own but must not be written either.
  bool written;     // entry 2 holds the patch's picture afterwards
};

TEST_F(Patching, EachEntryIsJudgedByWhatItHolds) {
  make_patch();
  // Entry 0 holds the base's picture in each case, so it adds one change wherever the apply goes
  // through. Entry 2 decides the rest: holding the patch's picture already gives 1 changed and 1
  // done, forced or not, while a forced conflict counts as changed and gives 2, with a notice on
  // the error stream and status 0.
  const HeldCase cases[] = {
      {"base", 0, false, 0, "2 entries changed (0 grown), 0 already done\n", "", true},
      {"base, forced", 0, true, 0, "2 entries changed (0 grown), 0 already done\n", "", true},
      {"new", 1, false, 0, "1 entry changed (0 grown), 1 already done\n", "", true},
      {"new, forced", 1, true, 0, "1 entry changed (0 grown), 1 already done\n", "", true},
      {"neither", 2, false, 1, "",
       "entry 2 holds neither the base's nor the patch's picture\n"
       "1 entry conflicts; the file is unchanged; --force writes the patch's pictures over them\n",
       false},
      {"neither, forced", 2, true, 0,
       "entry 2 holds neither the base's nor the patch's picture; written over with the patch's "
       "picture (--force)\n2 entries changed (0 grown), 0 already done\n",
       "", true},
  };
  for (const HeldCase& c : cases) {
    // Starting from the base each time keeps one case's picture out of the next. It also sets up
    // `holds` 0, which needs no put.
    write_file(copy, data.file);
    if (c.holds == 1) put(copy, 2, want[2]);
    if (c.holds == 2) put(copy, 2, sparse_picture(11));
    const Bytes before = read_file(copy);
    std::vector<std::string> args = {"apply", patch, copy};
    if (c.force) args.push_back("--force");
    const RunResult r = vek_run(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    std::string err;
    // Takes one line at a time off the expected text and puts the program's prefix before it, so
    // two lines get two prefixes and an empty text none. Each line must end in a newline:
    // otherwise find() gives npos, `end` wraps to 0 and the loop never shortens `rest`.
    for (std::string rest = c.err; !rest.empty();) {
      const std::size_t end = rest.find('\n') + 1;
      err += "vek: " + copy + ": " + rest.substr(0, end);
      rest.erase(0, end);
    }
    EXPECT_EQ(r.err, err) << c.what;
    if (c.written) {
      expect_images(copy, want, c.what);
    } else {
      EXPECT_EQ(read_file(copy), before) << c.what;
    }
  }
}

TEST_F(Patching, EveryConflictIsListed) {
  make_patch();
  write_file(copy, data.file);
  put(copy, 0, sparse_picture(12));
  put(copy, 2, sparse_picture(13));
  // Read after both puts, because a refusal has to keep the copy's own pictures, not the base's.
  const Bytes before = read_file(copy);
  const RunResult r = vek_run({"apply", patch, copy});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string named = "vek: " + copy + ": ";
  EXPECT_EQ(r.err, named + "entry 0 holds neither the base's nor the patch's picture\n" + named +
                       "entry 2 holds neither the base's nor the patch's picture\n" + named +
                       "2 entries conflict; the file is unchanged; --force writes the patch's "
                       "pictures over them\n");
  EXPECT_EQ(read_file(copy), before);
}

TEST_F(Patching, APictureKeptAsAChangeOfTheBasesIsNeverForcedOverAnother) {
  // One pixel of entry 2 changed: the patch holds the change, not the picture.
  write_file(modded, data.file);
  Bytes touched = data.images[2];
  // Row 5, column 7 is byte 5 * 32 + 7 = 167. XOR with a value other than 0 changes the pixel
  // whatever it held.
  touched[5 * W + 7] ^= 0x21;
  put(modded, 2, touched);
  ASSERT_EQ(vek_run({"diff", base, modded, patch}).status, 0);
  const RunResult info = vek_run({"info", "--json", patch});
  const nlohmann::json got = nlohmann::json::parse(info.out, nullptr, false);
  ASSERT_EQ(got["entries"].size(), 1u) << info.out;
  // The rest of the test depends on this: a patch that held the whole picture could be forced over
  // the entry.
  EXPECT_EQ(got["entries"][0]["from_base"], true);
  write_file(copy, data.file);
  put(copy, 2, sparse_picture(11));
  const Bytes before = read_file(copy);
  // A change of the base's picture gives the right result only on top of that picture, and entry 2
  // holds another. The closing line therefore does not offer --force, as it does for ordinary
  // conflicts.
  const RunResult r = vek_run({"apply", patch, copy, "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string named = "vek: " + copy + ": ";
  EXPECT_EQ(r.err, named +
                       "entry 2 holds neither the base's nor the patch's picture, and the patch "
                       "holds its picture as a change of the base's, which even --force cannot "
                       "write\n" +
                       named + "1 entry conflicts; the file is unchanged\n");
  EXPECT_EQ(read_file(copy), before);
  // Over the base it goes in.
  write_file(copy, data.file);
  const RunResult over_base = vek_run({"apply", patch, copy});
  EXPECT_EQ(over_base.status, 0) << over_base.err;
  EXPECT_EQ(read_file(copy), read_file(modded));
}

TEST_F(Patching, EveryCutAndDamagedPatchIsRefusedWithTheFileUnchanged) {
  make_patch();
  const Bytes whole = read_file(patch);
  const std::string bad = dir.path("bad.vekpatch");
  write_file(copy, data.file);
  // Applies the given bytes as a patch to one copy that is not rewritten between calls, as each
  // call ends by checking that it still equals the base. The message must open with the patch's
  // path and close with the state of the copy; the reason between them is left free.
  const auto refused = [&](const Bytes& patch_bytes, const std::string& context) {
    write_file(bad, patch_bytes);
    const RunResult r = vek_run({"apply", bad, copy});
    EXPECT_EQ(r.status, 1) << context;
    EXPECT_EQ(r.out, "") << context;
    EXPECT_TRUE(r.err.starts_with("vek: " + bad + ": ")) << context << ": " << r.err;
    EXPECT_TRUE(r.err.ends_with("; " + copy + " is unchanged\n")) << context << ": " << r.err;
    EXPECT_EQ(read_file(copy), data.file) << context;
  };
  // Tries each shorter length from the empty file up and stops before the full size, which is a
  // whole patch and would be applied.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    refused(Bytes(whole.begin(), whole.begin() + size), "cut to " + std::to_string(size));
  }
  // The fixed seed gives the same damaged patches on each run, so a failing round can be repeated
  // by its number.
  std::mt19937 random(27);
  for (int round = 0; round < 100; ++round) {
    Bytes damaged = whole;
    const std::size_t flips = 1 + random() % 4;
    for (std::size_t i = 0; i < flips; ++i) {
      // The value drawn is 1 to 255, never 0, so a flip always changes the byte it lands on.
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    refused(damaged, "round " + std::to_string(round));
  }
}

TEST_F(Patching, AVekFileGivenAsThePatchIsRefusedByItsFirstBytes) {
  write_file(copy, data.file);
  const RunResult r = vek_run({"apply", modded, copy});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vek: " + modded +
                       ": is not a VEK patch: it does not start with a patch's signature; " + copy +
                       " is unchanged\n");
  EXPECT_EQ(read_file(copy), data.file);
}

TEST_F(Patching, FilesOfAnotherSizeAreRefusedSayingWhichDiffers) {
  make_patch();
  VekFile other;
  // Width is 33 against 32 and the count 3 against 5, while the height agrees, so two lines are
  // expected and none about height.
  other.width = W + 1;
  other.height = H;
  for (unsigned i = 0; i < 3; ++i)
    other.add_entry(reference_entry(Bytes((W + 1) * H, 1), W + 1, H));
  write_file(copy, other.bytes());
  const RunResult r = vek_run({"apply", patch, copy});
  EXPECT_EQ(r.status, 1);
  const std::string named = "vek: " + copy + ": ";
  EXPECT_EQ(r.err, named + "the patch's width is 32; the file's is 33\n" + named +
                       "the patch's entry count is 5; the file's is 3\n");
  EXPECT_EQ(read_file(copy), other.bytes());
  // diff compares sizes as well, but sets the second file against the first by path instead of
  // against a patch.
  const RunResult diff = vek_run({"diff", base, copy});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "");
  EXPECT_EQ(diff.err, named + "its width is 33; " + base + "'s is 32\n" + named +
                          "its entry count is 3; " + base + "'s is 5\n");
}

TEST_F(Patching, InfoAndCheckSayWhatAPatchIsAndWhetherItIsWhole) {
  make_patch();
  const RunResult check = vek_run({"check", patch});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "a VEK patch of 2 entries, for files of 5 entries of 32 x 24; whole\n");
  const RunResult info = vek_run({"info", patch});
  EXPECT_EQ(info.status, 0) << info.err;
  // Only the start and the end are fixed here; what info prints about single entries in between is
  // left open.
  EXPECT_TRUE(
      info.out.starts_with("a VEK patch of 2 entries, for files of 5 entries of 32 x 24\n"
                           "version 2\nwidth 32\nheight 24\nentries 5\n"))
      << info.out;
  EXPECT_TRUE(info.out.ends_with("\nwhole\n")) << info.out;
  const RunResult json = vek_run({"info", "--json", patch});
  const nlohmann::json got = nlohmann::json::parse(json.out, nullptr, false);
  EXPECT_EQ(got["kind"], "patch");
  EXPECT_EQ(got["entries"].size(), 2u);
  EXPECT_EQ(got["entries"][1]["index"], 2);
  const Bytes whole = read_file(patch);
  // Without its last three bytes the patch still tells how long it should be, so check can report
  // both lengths. The verdict goes to standard output, with status 1.
  write_file(patch, Bytes(whole.begin(), whole.end() - 3));
  const RunResult cut = vek_run({"check", patch});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "not a whole VEK patch: cut short: " + std::to_string(whole.size() - 3) +
                         " bytes of " + std::to_string(whole.size()) + " bytes\n");
  // Commands that read VEK files know a patch is none.
  const RunResult export_run = vek_run({"export", patch, dir.path("out")});
  EXPECT_EQ(export_run.status, 1);
  EXPECT_EQ(export_run.err, "vek: " + patch + ": looks like a VEK patch, not a VEK file\n");
}

TEST_F(Patching, DiffWritesOverNoVekFileAndOverAnotherFileOnlyWhenAsked) {
  write_file(patch, {1, 2, 3});
  const RunResult kept = vek_run({"diff", base, modded, patch});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, "vek: " + patch + ": already exists; --force writes over it\n");
  EXPECT_EQ(read_file(patch), bytes({1, 2, 3}));
  const RunResult forced = vek_run({"diff", base, modded, patch, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  const Bytes modded_before = read_file(modded);
  // The modded file is input and output at once. --force, which replaced the three bytes above,
  // does not reach as far as a VEK file.
  const RunResult over_vek = vek_run({"diff", base, modded, modded, "--force"});
  EXPECT_EQ(over_vek.status, 1);
  EXPECT_EQ(over_vek.err, "vek: " + modded + ": is a VEK file; a patch is never written over it\n");
  EXPECT_EQ(read_file(modded), modded_before);
}

}  // namespace
}  // namespace vek::test
