// vek check FILE...: silent when every entry of every file can be taken out, else one line
// per problem, under the file's name when there are several.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vek_cli/command.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/patch_report.h"

namespace vek_cli {

namespace {

// Prints the file's name before its first problem, when there are several files.
class Problems {
 public:
  Problems(const std::string& file, bool many) : file_(file), many_(many) {}

  void add(const std::string& problem) {
    if (many_ && none_) std::printf("%s:\n", file_.c_str());
    std::printf("%s%s\n", many_ ? "  " : "", problem.c_str());
    none_ = false;
  }
  int status() const { return none_ ? EXIT_DONE : EXIT_FAILED; }

 private:
  const std::string& file_;
  bool many_;
  bool none_ = true;
};

// A patch says what it is, and whether it is whole: a patch cut or damaged is a failure.
int check_patch(const std::string& file, bool many) {
  const PatchReport report = report_patch(file);
  if (many) std::printf("%s:\n  ", file.c_str());
  if (!report.whole) {
    std::printf("not a whole VEK patch: %s\n", report.problem.c_str());
    return EXIT_FAILED;
  }
  std::printf("%s; whole\n", patch_summary(report.patch).c_str());
  return EXIT_DONE;
}

int check_file(const std::string& file, bool many) {
  if (names_patch(file)) return check_patch(file, many);
  Problems problems(file, many);
  VekInput input = open_vek(file);
  if (!input.broken.empty()) {
    problems.add(input.broken);
    return EXIT_FAILED;
  }
  if (input.status != EXIT_DONE) return input.status;
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(input.file, input.layout);
  if (!survey) return fail(file, "cannot read: " + system_error());
  for (const std::string& problem : entry_problems(*survey)) problems.add(problem);
  return problems.status();
}

// Every file is checked, whatever the ones before gave.
int run_check(const std::vector<std::string>& files) {
  int status = EXIT_DONE;
  for (const std::string& file : files) {
    if (check_file(file, files.size() > 1) != EXIT_DONE) status = EXIT_FAILED;
  }
  return after_output(status);
}

}  // namespace

Command add_check(CLI::App& vek) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* check = vek.add_subcommand(
      "check",
      "Say nothing when every entry can be taken out; else list what is wrong (of a patch: "
      "whether it is whole)");
  check->add_option("FILE", *files, "The VEK files")->required();
  return {check, [files] { return run_check(*files); }};
}

}  // namespace vek_cli
