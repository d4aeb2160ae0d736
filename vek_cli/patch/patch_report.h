// What vek info and vek check say of a patch file: what it is, for which files, its entries,
// and whether it is whole.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vek_cli/patch/patch_file.h"

namespace vek_cli {

/// Whether the file at `path` starts as a patch does (so that it is described as one).
bool names_patch(const std::string& path);

/// A patch file read and checked down to every entry's picture.
struct PatchReport {
  bool whole = false;
  /// When not whole: why, to follow the file's name.
  std::string problem;
  Patch patch;
  std::uint64_t size = 0;  ///< bytes of the file
};

/// Reads the patch at `path` and checks every entry's encoding against its checksum.
PatchReport report_patch(const std::string& path);

/// `a VEK patch of 20 entries, for files of 2000 entries of 320 x 200`.
std::string patch_summary(const Patch& patch);

/// The lines of `vek info` for a whole patch.
std::vector<std::string> patch_info_lines(const PatchReport& report);

/// The object `vek info --json` gives for a whole patch.
nlohmann::ordered_json patch_info_json(const PatchReport& report);

}  // namespace vek_cli
