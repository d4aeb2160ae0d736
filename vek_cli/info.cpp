// vek info FILE [--json]: the header, the table and the state of every entry.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/describe.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

struct InfoOptions {
  std::string file;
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

void print_json(const vek::Layout& layout, const vek::FileSurvey& survey) {
  nlohmann::json entries = nlohmann::json::array();
  for (std::uint16_t i = 0; i < survey.entries.size(); ++i) {
    entries.push_back(entry_json(survey, i));
  }
  nlohmann::json info;
  info["width"] = layout.header.width;
  info["height"] = layout.header.height;
  info["entry_count"] = layout.header.entry_count;
  info["pad"] = pad_hex(layout);
  info["size"] = layout.file_size;
  info["compact"] = survey.compact;
  info["unused_bytes"] = survey.unused_bytes;
  info["entries"] = std::move(entries);
  std::printf("%s\n", info.dump(2).c_str());
}

int run_info(const InfoOptions& options) {
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(input.file, input.layout);
  if (!survey) return fail(options.file, "cannot read: " + system_error());
  if (options.json) {
    print_json(input.layout, *survey);
  } else {
    print_text(input.layout, *survey);
  }
  return after_output(EXIT_DONE);
}

}  // namespace

Command add_info(CLI::App& vek) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = vek.add_subcommand(
      "info", "Show the header, the table and the state of every entry of a VEK file");
  info->add_option("FILE", options->file, "The VEK file")->required();
  info->add_flag("--json", options->json, "Print one JSON object instead of text");
  return {info, [options] { return run_info(*options); }};
}

}  // namespace vek_cli
