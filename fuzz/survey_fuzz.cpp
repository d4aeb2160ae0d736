// vek info, info --json and check on arbitrary files: no crash, and check's verdict on every
// entry is the one grab_vek's rules give, with overlapping entries and files that start like
// another format failing it too.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek/survey.h"
#include "vek_cli/command.h"
#include "vek_cli/common/signature.h"

using vek::fuzz::check;

namespace {

// Each input goes two ways: to a scratch file, as the commands take a path, and into a memory file
// for the library calls that give the expected answers. Every command is parsed into its own
// CLI::App and run at once, and its exit status is what gets compared. The statuses are first held
// against the layout and the foreign-format test; only a file that passes both goes on to the
// comparison of its entries with the reference extraction.
int run_command(vek_cli::Command (*add)(CLI::App&), std::vector<std::string> args) {
  CLI::App vek;
  const vek_cli::Command command = add(vek);
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  vek.parse(args);
  return command.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vek::fuzz::Bytes file(data, data + size);
  const std::string path = vek::fuzz::scratch_dir() + "/in.vek";
  vek::fuzz::write_file(path, data, size);

  const int checked = run_command(vek_cli::add_check, {"check", path});
  const int info = run_command(vek_cli::add_info, {"info", path});
  const int json = run_command(vek_cli::add_info, {"info", "--json", path});
  check(info == json, "info and info --json agree");

  vek::File opened = vek::test::memory_file(file);
  const vek::LayoutRead layout = vek::read_layout(opened);
  check(layout.status != vek::LayoutStatus::read_failed, "a file in memory can be read");
  const bool foreign = !vek_cli::foreign_format(opened).empty();
  check((info == 0) == (layout.status == vek::LayoutStatus::ok && !foreign),
        "info fails on a broken table and on a file in another format");
  // Entry reports need a layout that was read, and a foreign file fails check whatever its entries
  // hold, so neither kind reaches the loop.
  if (layout.status != vek::LayoutStatus::ok || foreign) {
    check(checked == 1, "check fails on a broken table and on a file in another format");
    return 0;
  }
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(opened, layout.layout);
  check(survey.has_value(), "a file in memory can be surveyed");
  bool sound = true;
  for (std::size_t i = 0; i < survey->entries.size(); ++i) {
    const vek::EntryReport& entry = survey->entries[i];
    const bool ok = vek::test::reference_extract(file, static_cast<unsigned>(i)).outcome ==
                    vek::test::Outcome::ok;
    check(entry.problem.empty() == ok, "check's verdict is grab_vek's");
    check(entry.stored.has_value() == ok, "a whole entry has a stored length");
    // This holds one way only: a whole entry may still be not canonical.
    check(!entry.canonical || ok, "a broken entry is not canonical");
    const bool alone = vek::overlaps_of(*survey, static_cast<std::uint16_t>(i)).empty();
    sound = sound && ok && alone;
  }
  // Two whole entries that overlap have ok true but alone false, so sound ends false and 1 is
  // expected. With no entries the loop never runs, sound stays true and 0 is expected.
  check(checked == (sound ? 0 : 1),
        "check fails exactly when an entry is broken or overlaps another");
  check(survey->unused_bytes <= size, "unused bytes lie in the file");
  return 0;
}
