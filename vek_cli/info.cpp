// vek info FILE... [--json]: the header, the table and the state of every entry of each file.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vek_cli/command.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/patch_report.h"

namespace vek_cli {

namespace {

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

std::string or_dash(const std::optional<std::uint64_t>& value, const char* none) {
  return value ? std::to_string(*value) : none;
}

void print_text(const vek::Layout& layout, const vek::FileSurvey& survey) {
  const vek::VekHeader& header = layout.header;
  std::printf("width %u\nheight %u\nentries %u\npad %s\nsize %llu\n", unsigned{header.width},
              unsigned{header.height}, unsigned{header.entry_count}, pad_hex(layout).c_str(),
              static_cast<unsigned long long>(layout.file_size));
  std::printf("%5s %10s %10s %10s  %s\n", "index", "offset", "stored", "room", "state");
  for (std::uint16_t i = 0; i < survey.entries.size(); ++i) {
    const vek::EntryReport& entry = survey.entries[i];
    std::printf("%5u %10lu %10s %10s  %s\n", unsigned{i}, static_cast<unsigned long>(entry.offset),
                or_dash(entry.stored, "-").c_str(), or_dash(entry.room, "end").c_str(),
                entry_state(survey, i).c_str());
  }
  std::printf("unused bytes %llu\nlayout %s\n",
              static_cast<unsigned long long>(survey.unused_bytes),
              survey.compact ? "compact" : "not compact");
}

// One member of the object being streamed, the value encoded by the library.
void print_member(const char* key, const nlohmann::ordered_json& value) {
  std::printf("  \"%s\": %s,\n", key, value.dump().c_str());
}

// The object is written as it goes, an entry a line: a tree of every entry would cost memory
// in proportion to the entry count, many times what the survey holds.
void print_json(const std::string* file, const vek::Layout& layout, const vek::FileSurvey& survey) {
  std::printf("{\n");
  if (file != nullptr) print_member("file", *file);
  const nlohmann::ordered_json facts = file_json(layout, survey);
  for (const auto& [key, value] : facts.items()) print_member(key.c_str(), value);
  std::printf("  \"entries\": [");
  for (std::uint16_t i = 0; i < survey.entries.size(); ++i) {
    const nlohmann::ordered_json item = entry_json(survey, i);
    std::printf("%s\n    %s", i == 0 ? "" : ",", item.dump().c_str());
  }
  std::printf("%s]\n}", survey.entries.empty() ? "" : "\n  ");
}

// Lists a patch file as describe() lists a VEK file: a damaged one is refused.
int describe_patch(const std::string& file, const InfoOptions& options, bool& first) {
  const PatchReport report = report_patch(file);
  if (!report.whole) return fail(file, report.problem);
  const bool many = options.files.size() > 1;
  if (options.json) {
    nlohmann::ordered_json out;
    if (many) out["file"] = file;
    out.update(patch_info_json(report));
    std::printf("%s%s", !many ? "" : first ? "[\n" : ",\n", out.dump(2).c_str());
  } else {
    if (many) std::printf("%s%s:\n", first ? "" : "\n", file.c_str());
    for (const std::string& line : patch_info_lines(report)) std::printf("%s\n", line.c_str());
  }
  first = false;
  return EXIT_DONE;
}

// Lists one file, as text or JSON, under its name when there are several; `first` until one
// is listed.
int describe(const std::string& file, const InfoOptions& options, bool& first) {
  if (names_patch(file)) return describe_patch(file, options, first);
  VekInput input = open_vek(file);
  if (!input.broken.empty()) return fail(file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(input.file, input.layout);
  if (!survey) return fail(file, "cannot read: " + system_error());
  const bool many = options.files.size() > 1;
  if (options.json) {
    std::printf("%s", !many ? "" : first ? "[\n" : ",\n");
    print_json(many ? &file : nullptr, input.layout, *survey);
  } else {
    if (many) std::printf("%s%s:\n", first ? "" : "\n", file.c_str());
    print_text(input.layout, *survey);
  }
  first = false;
  return EXIT_DONE;
}

int run_info(const InfoOptions& options) {
  int status = EXIT_DONE;
  bool first = true;
  for (const std::string& file : options.files) {
    if (describe(file, options, first) != EXIT_DONE) status = EXIT_FAILED;
  }
  if (options.json) {
    if (options.files.size() > 1) std::printf("%s]", first ? "[" : "\n");
    if (options.files.size() > 1 || !first) std::printf("\n");
  }
  return after_output(status);
}

}  // namespace

Command add_info(CLI::App& vek) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = vek.add_subcommand(
      "info",
      "Show the header, the table and the state of every entry of VEK files (or what a "
      "patch holds)");
  info->add_option("FILE", options->files, "The VEK files")->required();
  info->add_flag("--json", options->json,
                 "Print one JSON object instead of text (an array of them for several files)");
  return {info, [options] { return run_info(*options); }};
}

}  // namespace vek_cli
