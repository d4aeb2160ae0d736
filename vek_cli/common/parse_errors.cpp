/*
 * Turns mistakes on the command line into strings for the caller to print; no state is kept
 * between calls. One path checks the first word after the program name against the subcommand
 * names. The other takes an error CLI11 raised for one command and looks for an unknown option
 * behind it, falling back on CLI11's own text. Both guess what was meant through the same
 * nearest-name search, and an empty string means there is nothing to say.
 */
#include "vek_cli/common/parse_errors.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace vek_cli {

namespace {

// Edits from one word to the other, a swap of two neighbours counting one (optimal string
// alignment): `exprot` is one from `export`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; row and
  // column 0 stand for an empty start.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // For `exprot` and `export` at i = j = 5, `ro` meets `or`, so the cost is d[3][3] + 1 = 1,
      // where two changes would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> command_names(const CLI::App& vek) {
  std::vector<std::string> names;
  // The empty filter makes CLI11 list every subcommand added; without an argument it lists only
  // those parsed.
  for (const CLI::App* command : vek.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

std::string help_pointer(const CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  const std::string name =
      parent == nullptr ? command.get_name() : parent->get_name() + " " + command.get_name();
  return "see '" + name + " --help'";
}

}  // namespace

std::string nearest_name(const std::string& word, const std::vector<std::string>& names) {
  std::string nearest;
  // The comparison with it is strict, so a word may be size / 3 edits away: none for 2 letters, 1
  // for 5, 2 for 6.
  std::size_t best = word.size() / 3 + 1;  // more edits than this is another word
  std::size_t starting_with = 0;
  std::string started;
  for (const std::string& name : names) {
    if (word.size() >= 2 && name.starts_with(word)) {
      ++starting_with;
      started = name;
    }
    const std::size_t distance = edit_distance(word, name);
    // Of two names equally near, the earlier in `names` is kept.
    if (distance < best && distance < word.size()) {
      best = distance;
      nearest = name;
    }
  }
  // A close spelling wins over a start: `exp` is 3 edits from `export`, over its limit of 1, and
  // is found only here.
  if (nearest.empty() && starting_with == 1) return started;
  return nearest;
}

std::string command_word_problem(const CLI::App& vek, int argc, const char* const* argv) {
  const std::string pointer = "; " + help_pointer(vek);
  if (argc < 2) return "vek: a command is required" + pointer;
  const std::string word = argv[1];
  const std::vector<std::string> names = command_names(vek);
  if (std::find(names.begin(), names.end(), word) != names.end()) return "";
  if (word.starts_with("-")) {
    const std::string name = word.substr(0, word.find('='));
    if (name == "-h" || name == "--help" || name == "--version") return "";
    return "vek: unknown option '" + word + "'" + pointer;
  }
  std::string message = "vek: '" + word + "' is not a vek command" + pointer;
  const std::string nearest = nearest_name(word, names);
  if (!nearest.empty()) message += "\nvek: did you mean '" + nearest + "'?";
  return message;
}

std::string unknown_option(const CLI::App& command, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--") break;
    // The size is tested first because word[1] is read next, and the cast is needed because
    // std::isdigit is undefined for a negative char.
    if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1]))) {
      continue;  // a value, a negative number among them
    }
    // `--name=value` by its name, `-xVALUE` by its first letter.
    const std::string name = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
    if (command.get_option_no_throw(name) == nullptr) return name;
  }
  return "";
}

namespace {

// What the user most likely meant by the unknown option `name`: an option of `command` of
// the same kind (long or short), or none.
std::string meant_option(const CLI::App& command, const std::string& name) {
  const bool long_name = name.starts_with("--");
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps names without their dashes, so they are taken off the word to compare and put
    // back on the answer.
    for (const std::string& other : long_name ? option->get_lnames() : option->get_snames()) {
      names.push_back(other);
    }
  }
  const std::string nearest = nearest_name(name.substr(long_name ? 2 : 1), names);
  if (nearest.empty()) return "";
  return (long_name ? "--" : "-") + nearest;
}

}  // namespace

std::string parse_error_message(const CLI::App& command, const CLI::ParseError& error,
                                const std::vector<std::string>& words) {
  const CLI::App* parent = command.get_parent();
  const std::string name =
      parent == nullptr ? command.get_name() : parent->get_name() + " " + command.get_name();
  // An extra word can also be a plain value; then no unknown option is found and CLI11's text is
  // used.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError)) {
    if (const std::string unknown = unknown_option(command, words); !unknown.empty()) {
      const std::string meant = meant_option(command, unknown);
      return name + ": unknown option '" + unknown + "'" +
             (meant.empty() ? "; " : "; did you mean '" + meant + "'? ") + help_pointer(command);
    }
  }
  std::string message = name + ": " + error.what();
  // A missing argument is best explained by the arguments the command takes.
  if (error.get_name() == "RequiredError") {
    // make_usage belongs to CLI::Formatter, not its base, so a command with another kind of
    // formatter gets the message without the usage line.
    const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command.get_formatter());
    if (formatter) {
      std::string usage = formatter->make_usage(&command, name);
      while (!usage.empty() && usage.back() == '\n') usage.pop_back();
      usage[0] = 'u';  // "usage:" as in the middle of a sentence
      message += " (" + usage + ")";
    }
  }
  return message + "; " + help_pointer(command);
}

}  // namespace vek_cli
