// vek check FILE: silent when every entry can be taken out, else one line per problem.
#include <cstdio>
#include <memory>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

int run_check(const std::string& file) {
  VekInput input = open_vek(file);
  if (!input.broken.empty()) {
    std::printf("%s\n", input.broken.c_str());
    return after_output(EXIT_FAILED);
  }
  if (input.status != EXIT_DONE) return input.status;
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(input.file, input.layout);
  if (!survey) return fail(file, "cannot read: " + system_error());
  int status = EXIT_DONE;
  for (std::size_t i = 0; i < survey->entries.size(); ++i) {
    const std::string& problem = survey->entries[i].problem;
    if (problem.empty()) continue;
    std::printf("entry %zu: %s\n", i, problem.c_str());
    status = EXIT_FAILED;
  }
  return after_output(status);
}

}  // namespace

Command add_check(CLI::App& vek) {
  auto file = std::make_shared<std::string>();
  CLI::App* check = vek.add_subcommand(
      "check", "Say nothing when every entry can be taken out; else list what is wrong");
  check->add_option("FILE", *file, "The VEK file")->required();
  return {check, [file] { return run_check(*file); }};
}

}  // namespace vek_cli
