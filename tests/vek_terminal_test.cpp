// vek on a terminal and off it: colour by the rules ls and grep follow, the plain drawing
// into files and pipes, and the width and height the picture is fitted to.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {
namespace {

// Every variable that decides colour or width, removed unless a case sets it.
const std::vector<std::string> CLEAN = {"NO_COLOR", "COLUMNS", "LINES", "TERM=xterm-256color"};

class VekTerminal : public testing::Test {
 protected:
  VekTerminal() {
    // A 2 × 2 entry: black and white over mid grey and blank.
    VekFile f;
    f.width = 2;
    f.height = 2;
    f.add_entry(reference_entry(bytes({1, 2, 3, 0}), 2, 2));
    write_file(vek, f.bytes());
    Bytes colours(768, 0);
    std::fill_n(colours.begin() + 6, 3, 255);
    std::fill_n(colours.begin() + 9, 3, 128);
    write_file(palette, colours);
  }

  RunResult show(std::vector<std::string> extra, std::vector<std::string> environment,
                 std::optional<TerminalSize> terminal) {
    std::vector<std::string> args = {vek_path(), "show", vek, "0", "--palette", palette};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions options;
    options.environment = CLEAN;
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.stdout_terminal = terminal;
    return run(args, options);
  }

  TempDir dir;
  const std::string vek = dir.path("in.vek");
  const std::string palette = dir.path("grey.pal");
};

bool has_escape(const std::string& text) {
  return text.find('\x1b') != std::string::npos;
}

// The entry scaled by `s`: `s` / 2 lines of black-and-white, then of grey.
std::string scaled(unsigned s) {
  std::string lines;
  for (unsigned i = 0; i < s / 2; ++i) lines += std::string(s, '.') + std::string(s, '@') + "\n";
  for (unsigned i = 0; i < s / 2; ++i) lines += std::string(s, '+') + "\n";
  return lines;
}

TEST_F(VekTerminal, PlainDrawingShowsTheShapeByLuminance) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string drawn;
  } cases[] = {
      // Black over grey averages to a dark shade; white over blank is the lightest.
      {{"--width", "2"}, {}, "-@\n"},
      {{"--width", "3"}, {}, "-@\n"},
      // Scaled up by 2: the blank quarter stays blank, trailing blanks left out.
      {{"--width", "4"}, {}, scaled(2)},
      {{"--width", "5"}, {"COLUMNS=2"}, scaled(2)},
      // Scaled down to one pixel: the top left.
      {{"--width", "1"}, {}, ".\n"},
      {{"--width", "200"}, {}, scaled(100)},
      {{}, {"COLUMNS=8"}, scaled(4)},
      // Neither a terminal nor a number in COLUMNS: 80 columns.
      {{}, {"COLUMNS=junk"}, scaled(40)},
      {{}, {}, scaled(40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.environment));
    const RunResult r = show(c.args, c.environment, std::nullopt);
    EXPECT_EQ(r.out, c.drawn);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(VekTerminal, ColourOnlyOnATerminalUnlessToldOtherwise) {
  const TerminalSize tty{80, 24};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::optional<TerminalSize> terminal;
    bool colour;
  } cases[] = {
      {"a pipe", {}, {}, std::nullopt, false},
      {"a terminal", {}, {}, tty, true},
      {"NO_COLOR", {}, {"NO_COLOR=1"}, tty, false},
      {"NO_COLOR empty", {}, {"NO_COLOR="}, tty, true},
      {"a dumb terminal", {}, {"TERM=dumb"}, tty, false},
      {"never on a terminal", {"--color=never"}, {}, tty, false},
      {"always into a pipe", {"--color=always"}, {}, std::nullopt, true},
      {"always beats NO_COLOR", {"--color", "always"}, {"NO_COLOR=1", "TERM=dumb"}, tty, true},
      {"auto", {"--color=auto"}, {}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--width", "4"});
    const RunResult r = show(args, c.environment, c.terminal);
    EXPECT_EQ(has_escape(r.out), c.colour) << r.out;
    if (!c.colour) {
      EXPECT_EQ(r.out, scaled(2));
    }
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(VekTerminal, ATerminalsSizeBoundsThePictureAndWidthOverridesIt) {
  const struct {
    const char* name;
    TerminalSize terminal;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string same_as_width;  // the --width that draws the same into a pipe
  } cases[] = {
      // 23 lines below the prompt's: 2 × 2 pixels scaled by 23 take 23 lines.
      {"tall enough", {80, 24}, {}, {}, "46"},
      // 10 columns: scaled by 5, 5 lines.
      {"narrow", {10, 40}, {}, {"COLUMNS=80"}, "10"},
      // 4 lines below the prompt's: scaled by 4.
      {"short", {80, 5}, {}, {}, "8"},
      {"--width leaves the height alone", {80, 5}, {"--width", "20"}, {}, "20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--color=always");
    const RunResult tty = show(args, c.environment, c.terminal);
    const RunResult pipe = show({"--color=always", "--width", c.same_as_width}, {}, std::nullopt);
    EXPECT_EQ(tty.out, pipe.out);
    EXPECT_EQ(tty.status, 0);
    EXPECT_TRUE(has_escape(tty.out));
  }
}

// The layout is told to a person at a terminal, and kept out of a log.
TEST_F(VekTerminal, SheetSaysItsLayoutOnATerminal) {
  VekFile f;
  f.width = 2;
  f.height = 2;
  for (unsigned i = 0; i < 5; ++i) f.add_entry(reference_entry(bytes({1, 2, 3, 0}), 2, 2));
  write_file(vek, f.bytes());
  const std::string png = dir.path("sheet.png");
  const struct {
    std::vector<std::string> args;
    std::optional<TerminalSize> terminal;
    std::string err;
  } cases[] = {
      {{},
       TerminalSize{},
       "vek: " + png + ": 5 entries in 3 columns and 2 rows, cells of 2 x 2 pixels\n"},
      {{"--columns", "1", "--labels"},
       TerminalSize{},
       "vek: " + png + ": 5 entries in 1 column and 5 rows, cells of 3 x 8 pixels\n"},
      {{}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {vek_path(), "sheet", vek, png, "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.stderr_terminal = c.terminal;
    const RunResult r = run(args, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace vek::test
