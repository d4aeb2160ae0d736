// The one palette rule: --palette, else the palette the vek.json beside the picture (put) or the
// folder's (import, pack) records, else the VEK file's name with .pal, .gpl or .png beside it, else
// grey; the commands that draw say when they took the one beside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

constexpr unsigned W = 6, H = 4;

class PaletteRule : public testing::Test {
 protected:
  PaletteRule() {
    write_file(vek, canonical_file(W, H, sample_images(W, H, 3, 21)).bytes());
    // Three palettes, no two alike: raw RGB, a GIMP palette, and an indexed PNG, kept under
    // names of their own, copied beside the file as each case needs.
    write_file(pal_source, image::test::rgb_triples(image::test::test_palette()));
    std::string gimp = "GIMP Palette\nName: game\n#\n";
    for (unsigned i = 0; i < 256; ++i) {
      gimp +=
          std::to_string(i) + " " + std::to_string(i / 2) + " " + std::to_string(255 - i) + " c\n";
    }
    write_file(gpl_source, Bytes(gimp.begin(), gimp.end()));
    // An exported picture's PLTE is its palette; a sheet vek drew is not taken for one.
    EXPECT_EQ(vek_run({"export", vek, dir.path("pictures"), "--palette", gpl_source}).status, 0);
    std::filesystem::copy_file(dir.path("pictures/00000.png"), png_source);
    EXPECT_EQ(vek_run({"sheet", vek, sheet_source, "--palette", gpl_source}).status, 0);
    Bytes reversed = image::test::rgb_triples(image::test::test_palette());
    std::reverse(reversed.begin(), reversed.end());
    write_file(other, reversed);
  }

  RunResult vek_run(std::vector<std::string> args) {
    args.insert(args.begin(), vek_path());
    return run(args);
  }

  // What a drawing command made: show's standard output, sheet's PNG, export's folder.
  Bytes drawn(const std::string& command, const RunResult& r) {
    if (command == "show") return Bytes(r.out.begin(), r.out.end());
    if (command == "sheet") return read_file(out + ".png");
    Bytes all;
    for (const char* name : {"/00000.png", "/00002.png", "/vek.json"}) {
      const Bytes part = read_file(out + name);
      all.insert(all.end(), part.begin(), part.end());
    }
    for (const char* copy : {"/palette.pal", "/palette.gpl", "/palette.png"}) {
      if (exists(out + copy)) {
        const Bytes part = read_file(out + copy);
        all.insert(all.end(), part.begin(), part.end());
      }
    }
    return all;
  }

  void remove_beside() {
    for (const std::string& path : {pal, gpl, png}) std::filesystem::remove(path);
  }

  TempDir dir;
  const std::string vek = dir.path("game.vek");
  const std::string pal = dir.path("game.pal"), gpl = dir.path("game.gpl"),
                    png = dir.path("game.png");
  const std::string pal_source = dir.path("kept.pal"), gpl_source = dir.path("kept.gpl"),
                    png_source = dir.path("picture.png"), sheet_source = dir.path("sheet.png"),
                    other = dir.path("other.pal");
  // Beside the file as game.png, the sheet.
  const std::string sheet_there = png + " (a sheet)";

  // The palette kept for one beside the file, `path`.
  std::string source_of(const std::string& path) const {
    if (path == sheet_there) return sheet_source;
    return path == pal ? pal_source : path == gpl ? gpl_source : path == png ? png_source : path;
  }
  const std::string out = dir.path("out");
};

TEST_F(PaletteRule, ADrawingCommandTakesThePaletteBesideItsFileAndSaysSo) {
  const std::vector<std::vector<std::string>> commands = {
      {"show", vek, "0", "--color", "always"},
      {"sheet", vek, out + ".png", "--force"},
      {"export", vek, out, "--force"},
  };
  const struct {
    const char* name;
    std::vector<std::string> beside;  // the files there are beside game.vek
    std::vector<std::string> options;
    std::string used;  // the palette the run must draw with
    bool told;
  } cases[] = {
      {"none beside", {}, {}, "grey", false},
      {".pal", {pal}, {}, pal, true},
      {".pal before .gpl and .png", {png, gpl, pal}, {}, pal, true},
      {".gpl before .png", {png, gpl}, {}, gpl, true},
      {".png", {png}, {}, png, true},
      {"a sheet of the file is no palette", {sheet_there}, {}, "grey", false},
      {"--palette first", {pal}, {"--palette", other}, other, false},
      {"--palette grey first", {pal}, {"--palette", "grey"}, "grey", false},
      {"--quiet", {pal}, {"--quiet"}, pal, false},
  };
  for (const auto& c : cases) {
    for (std::vector<std::string> args : commands) {
      const std::string command = args[0];
      if (c.name == std::string("--quiet") && command == "show") continue;  // it has none
      SCOPED_TRACE(std::string(c.name) + ": " + command);
      // The same run with the palette named, and nothing beside, draws the same.
      remove_beside();
      std::filesystem::remove_all(out);
      std::vector<std::string> named = args;
      named.insert(named.end(), {"--palette", source_of(c.used)});
      if (c.name == std::string("--quiet")) named.push_back("--quiet");
      const RunResult expected = vek_run(named);
      ASSERT_EQ(expected.status, 0) << expected.err;
      const Bytes expected_drawing = drawn(command, expected);

      for (const std::string& path : c.beside) {
        write_file(path == sheet_there ? png : path, read_file(source_of(path)));
      }
      std::filesystem::remove_all(out);
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult r = vek_run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, (c.told ? "vek: drawn with " + c.used + " (beside " + vek + ")\n" : "") +
                           expected.err);
      EXPECT_TRUE(drawn(command, r) == expected_drawing);
    }
  }
}

TEST_F(PaletteRule, APaletteBesideThatCannotBeReadIsReportedAsSuch) {
  write_file(pal, bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'l', 'e', 't', 't', 'e'}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", vek, "0"},
                                               {"sheet", vek, out + ".png"},
                                               {"export", vek, out}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = vek_run(args);
    EXPECT_EQ(r.err.rfind("vek: " + pal + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(" (beside " + vek + ")\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(exists(out + ".png"));
  }
}

// put reads a picture by the vek.json of its folder, else by the palette beside the file;
// import and pack by the folder's vek.json, which every folder has: a folder exported in grey
// stays grey when a palette is put beside the file later.
TEST_F(PaletteRule, PutTakesTheFoldersThenTheOneBesideImportAndPackTheFolders) {
  const std::string coloured = dir.path("coloured"), greyed = dir.path("greyed");
  ASSERT_EQ(vek_run({"export", vek, coloured, "--palette", other}).status, 0);
  ASSERT_EQ(vek_run({"export", vek, greyed, "--palette", "grey"}).status, 0);
  const std::string loose = dir.path("loose.png");
  std::filesystem::copy_file(coloured + "/00001.png", loose);
  const Bytes file = read_file(vek);

  // A picture in other.pal's colours, alone: grey cannot read it.
  const RunResult alone = vek_run({"put", vek, "1", loose});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("which is not in the palette grey"), std::string::npos) << alone.err;
  // other.pal beside the file as game.pal: read by it, and the entry stays as it was.
  write_file(pal, read_file(other));
  const RunResult beside = vek_run({"put", vek, "1", loose});
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(read_file(vek), file);
  // The folder's vek.json comes before: a palette beside of other colours is not asked.
  write_file(pal, image::test::rgb_triples(image::test::test_palette()));
  const RunResult in_folder = vek_run({"put", vek, "1", coloured + "/00001.png"});
  EXPECT_EQ(in_folder.err, "");
  EXPECT_EQ(in_folder.status, 0);
  EXPECT_EQ(read_file(vek), file);
  const RunResult loose_again = vek_run({"put", vek, "1", loose});
  EXPECT_NE(loose_again.err.find("which is not in the palette " + pal + " (beside " + vek + ")"),
            std::string::npos)
      << loose_again.err;
  EXPECT_EQ(loose_again.status, 1);
  EXPECT_EQ(read_file(vek), file);

  // import and pack of the grey folder, with and without a palette beside, alike.
  std::vector<RunResult> runs;
  for (const bool with_palette : {true, false}) {
    if (!with_palette) remove_beside();
    write_file(dir.path("made.pal"), image::test::rgb_triples(image::test::test_palette()));
    if (!with_palette) std::filesystem::remove(dir.path("made.pal"));
    runs.push_back(vek_run({"import", greyed, vek}));
    runs.push_back(vek_run({"pack", greyed, dir.path("made.vek")}));
    EXPECT_EQ(read_file(dir.path("made.vek")), file);
    EXPECT_EQ(read_file(vek), file);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i].status, 0) << runs[i].err;
    EXPECT_EQ(runs[i].out, runs[i + 2].out);
    EXPECT_EQ(runs[i].err, runs[i + 2].err);
  }
}

// A manifest written by hand may name no palette: then the one beside the VEK file is taken
// (for pack, beside the file it makes), and without one, grey, said to be so.
TEST_F(PaletteRule, AManifestThatNamesNoPaletteTakesTheOneBesideTheFile) {
  const std::string coloured = dir.path("coloured"), hand = dir.path("hand");
  ASSERT_EQ(vek_run({"export", vek, coloured, "--palette", other}).status, 0);
  std::filesystem::create_directory(hand);
  std::filesystem::copy_file(coloured + "/00001.png", hand + "/one.png");
  const std::string manifest = "{\"width\": " + std::to_string(W) +
                               ", \"height\": " + std::to_string(H) +
                               ", \"entry_count\": 3, \"entries\": "
                               "[{\"index\": 1, \"image\": \"one.png\"}]}";
  write_file(hand + "/vek.json", Bytes(manifest.begin(), manifest.end()));
  const Bytes file = read_file(vek);

  const RunResult grey = vek_run({"import", hand, vek});
  EXPECT_EQ(grey.status, 1);
  EXPECT_NE(grey.err.find("which is not in the palette grey (no palette given, none recorded "
                          "beside the picture)"),
            std::string::npos)
      << grey.err;
  EXPECT_EQ(read_file(vek), file);

  write_file(pal, read_file(other));
  const RunResult beside = vek_run({"import", hand, vek});
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(beside.out, "0 entries changed (0 grown), 3 unchanged\n");
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(read_file(vek), file);
  // put of the same picture asks the folder's vek.json first: it names none, so beside again.
  const RunResult put = vek_run({"put", vek, "1", hand + "/one.png"});
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.status, 0);
  EXPECT_EQ(read_file(vek), file);
}

}  // namespace
}  // namespace vek::test
