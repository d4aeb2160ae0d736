/*
 * Checks the guess at a mistyped name and the search for an unknown option, each with a table of
 * inputs and expected answers. Neither test parses a command line: the first passes plain strings,
 * and the second only sets up a CLI11 command whose options can be looked up. An empty expected
 * string means no guess or no unknown option.
 */
#include "vek_cli/common/parse_errors.h"

#include <gtest/gtest.h>

namespace vek_cli {
namespace {

TEST(NearestName, FindsTheCommandAMistypedWordMeant) {
  const std::vector<std::string> names = {"info", "check", "export", "sheet",
                                          "show", "put",   "pack",   "unsheet"};
  const struct {
    const char* word;
    const char* nearest;
  } cases[] = {
      {"exprot", "export"},  // two letters swapped
      {"inf", "info"},       // one missing
      {"chekc", "check"},
      {"shoe", "show"},  // one wrong
      {"puut", "put"},   // one extra
      {"unshet", "unsheet"},
      {"exp", "export"},  // the start of one name only
      {"sh", ""},         // the start of three
      {"p", ""},
      {"bogus", ""},
      {"xyz", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_name(c.word, names), c.nearest) << c.word;
}

TEST(UnknownOption, IsTheFirstWordLikeAnOptionTheCommandLacks) {
  // `--help` and `-h` count as known below though they are not added here, because CLI11 gives
  // them to a new command itself.
  CLI::App vek("", "vek");
  CLI::App* command = vek.add_subcommand("export");
  std::string file, palette;
  bool force = false;
  command->add_option("FILE", file);
  command->add_option("--palette", palette);
  command->add_flag("-f,--force", force);
  const struct {
    std::vector<std::string> words;
    const char* unknown;
  } cases[] = {
      {{"a.vek", "--palette", "p.pal", "-f"}, ""},
      {{"a.vek", "--palette=p.pal", "--force", "--help", "-h"}, ""},
      {{"a.vek", "--palete", "p.pal"}, "--palete"},
      {{"--palete=p.pal", "a.vek"}, "--palete"},
      {{"a.vek", "-x"}, "-x"},
      {{"a.vek", "-xyz"}, "-x"},
      {{"a.vek", "-1", "-5"}, ""},  // numbers, not options
      {{"a.vek", "-"}, ""},         // standard input, say
      {{"--", "--palete"}, ""},     // a name after --
      {{"a.vek", "--force", "--nope", "--worse"}, "--nope"},
  };
  // The words are printed on failure, as the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(unknown_option(*command, c.words), c.unknown) << testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace vek_cli
