// vek diff BASE MODDED [PATCH] [--json] [--force]: the entries whose pictures differ between two
// files of one size, listed, or written as a patch that vek apply puts into another copy of
// BASE.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/overwrite.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/patch/diff_files.h"
#include "vek_cli/patch/patch_builder.h"
#include "vek_cli/patch/patch_writer.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

namespace {

// What the command line gave. An empty `patch` means the changes are only listed, and run_diff
// tests for that wherever the two uses part.
struct DiffOptions {
  std::string base;
  std::string modded;
  std::string patch;
  bool json = false;
  bool force = false;
};

// Only a count of 1 takes the singular: `0 entries`, `1 entry`, `2 entries`.
std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// `3 entries changed, 1997 unchanged`.
std::string summary(const FileDifference& found, std::size_t count) {
  // `count` must be the entry count of the files compared: the subtraction is unsigned and would
  // wrap if more entries had changed than `count`.
  return entries(found.changed.size()) + " changed, " +
         std::to_string(count - found.changed.size()) + " unchanged";
}

// One line for each changed entry, then the summary, which is printed even when nothing changed.
void print_text(const FileDifference& found, std::size_t count) {
  for (const EntryDifference& entry : found.changed) {
    // The casts give printf exactly the type that %llu reads, whatever integer type the fields
    // have.
    std::printf("entry %u: %llu %s changed (%llu \u2192 %llu bytes)\n", unsigned{entry.index},
                static_cast<unsigned long long>(entry.pixels),
                entry.pixels == 1 ? "pixel" : "pixels",
                static_cast<unsigned long long>(entry.base_stored),
                static_cast<unsigned long long>(entry.modded_stored));
  }
  std::printf("%s\n", summary(found, count).c_str());
}

// Size and entry count are taken from BASE alone, since run_diff stops before this when the two
// files differ in them. The ordered object prints its keys in the order they are set here.
void print_json(const DiffOptions& options, const FileDifference& found, const VekInput& base) {
  nlohmann::ordered_json out;
  out["base"] = options.base;
  out["modded"] = options.modded;
  out["width"] = base.layout.header.width;
  out["height"] = base.layout.header.height;
  out["entry_count"] = base.layout.header.entry_count;
  // Set before the loop so that files without a difference still give an empty array, not a
  // missing key.
  out["changed"] = nlohmann::ordered_json::array();
  for (const EntryDifference& entry : found.changed) {
    out["changed"].push_back({{"index", entry.index},
                              {"pixels", entry.pixels},
                              {"base_bytes", entry.base_stored},
                              {"modded_bytes", entry.modded_stored}});
  }
  out["unchanged"] = base.layout.header.entry_count - found.changed.size();
  if (!options.patch.empty()) out["patch"] = options.patch;
  std::printf("%s\n", out.dump(2).c_str());
}

int run_diff(const DiffOptions& options) {
  vek::report_file_size_limit_as_error();
  // The patch is never written over a VEK file, nor over another file unless asked.
  if (!options.patch.empty()) {
    // Asked before either file is opened, so that a refused run does not compare anything first.
    const std::string refusal =
        overwrite_refusal({options.patch}, "a patch is never written over it", options.force);
    if (!refusal.empty()) return fail(refusal);
  }
  VekInput base = open_vek(options.base);
  // open_vek does not report a broken header or table, so it is told here; for another failure it
  // has already printed the reason, and only the status is passed on.
  if (!base.broken.empty()) return fail(options.base, base.broken);
  if (base.status != EXIT_DONE) return base.status;
  VekInput modded = open_vek(options.modded);
  if (!modded.broken.empty()) return fail(options.modded, modded.broken);
  if (modded.status != EXIT_DONE) return modded.status;
  const std::vector<std::string> sizes = size_differences(base, modded);
  // Every difference in size is told before the run stops, not just the first.
  for (const std::string& problem : sizes) fail(problem);
  if (!sizes.empty()) return EXIT_FAILED;

  // Each changed entry goes into the patch's file as it is found: memory is two pictures.
  FileDifference found;
  std::string failure;
  if (options.patch.empty()) {
    found = diff_files(base, modded, nullptr);
  } else {
    // The builder hands its entries to the writer, so it lives inside the callback, where the
    // writer exists. `found` is captured by reference because the report below needs it after the
    // patch is finished; the value returned says whether the comparison met no problem.
    failure = write_patch_to(options.patch, base.layout.header, header_checksum(base.layout),
                             [&](PatchWriter& writer) {
                               PatchBuilder builder(base.layout, PATCH_COMPRESSION_LEVEL, &writer);
                               found = diff_files(base, modded, &builder);
                               return found.problems.empty();
                             });
  }
  // Problems of the comparison are printed first, then a failure to write the patch, so a run that
  // has both tells both. The problems need their own test after that, as `failure` stays empty
  // when no patch was asked for.
  for (const std::string& problem : found.problems) fail(problem);
  if (!failure.empty()) return fail(options.patch, failure);
  if (!found.problems.empty()) return EXIT_FAILED;
  const std::size_t count = base.layout.header.entry_count;
  const bool writes_patch = !options.patch.empty();
  // --json takes precedence over the sentence about the patch, whose path is then a key of the
  // object.
  if (options.json) {
    print_json(options, found, base);
  } else if (writes_patch) {
    std::printf("%s; the patch is %s\n", summary(found, count).c_str(), options.patch.c_str());
  } else {
    print_text(found, count);
  }
  // Entries that differ are a result, not a failure: EXIT_DONE is passed on whether or not a
  // change was found.
  return after_output(EXIT_DONE);
}

}  // namespace

Command add_diff(CLI::App& vek) {
  // The parser fills these fields through references after this function has returned, so the
  // options live on the heap and the callbacks returned below share their ownership.
  auto options = std::make_shared<DiffOptions>();
  CLI::App* command = vek.add_subcommand(
      "diff", "List the entries whose pictures differ between two files, or write them as a patch");
  command->add_option("BASE", options->base, "The file as it was")->required();
  command->add_option("MODDED", options->modded, "The file changed: same size and entry count")
      ->required();
  command->add_option("PATCH", options->patch,
                      "Write the changed entries as a patch here, for vek apply");
  command->add_flag("--json", options->json, "Print the changes as one JSON object");
  command->add_flag("--force", options->force, "Write the patch over a file already there");
  return {command, [options] { return run_diff(*options); }, [options] { return options->modded; }};
}

}  // namespace vek_cli
