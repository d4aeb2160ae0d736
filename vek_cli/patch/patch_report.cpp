/*
 * Turns a patch file into what is said of it: a report first, then text lines or JSON made from
 * that report. report_patch() reads and decodes the file, then checks entry after entry until one
 * fails, and sets `whole` only when none did. The two output functions do not touch the file
 * again. patch_info_lines() ends with a fixed "whole" without looking at the flag, so its caller
 * must have checked it.
 */
#include "vek_cli/patch/patch_report.h"

#include <cstdio>

#include "vek/io/file.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

namespace {

std::string hex64(std::uint64_t value) {
  // 16 hex digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

}  // namespace

bool names_patch(const std::string& path) {
  // A file that cannot be opened gives false too, so false does not tell a missing file from one
  // of another kind.
  const vek::File file = vek::File::open_for_reading(path.c_str());
  return file.is_open() && starts_as_patch(file);
}

PatchReport report_patch(const std::string& path) {
  PatchReport report;
  PatchRead read = read_patch(path);
  if (!read.ok) {
    // The report keeps an empty patch and size 0 here, with `whole` still false.
    report.problem = std::move(read.refusal);
    return report;
  }
  report.patch = std::move(read.patch);
  // The size is that of the patch encoded again, which gives back the bytes it was decoded from.
  report.size = encode_patch(report.patch).size();
  std::vector<std::uint8_t> pixels;
  for (const PatchEntry& entry : report.patch.entries) {
    // A picture kept as a change of the base's is checked where it is applied, over the base;
    // here its frame is.
    const bool whole = entry.from_base
                           ? frame_of_length(entry.compressed, entry.encoded_length)
                           : checked_encoding(report.patch, entry, {}, pixels).has_value();
    // The first bad entry ends the check. The patch and size are filled in by then, but `whole` is
    // still false.
    if (!whole) {
      report.problem = "entry " + std::to_string(entry.index) +
                       ": its picture does not decode to the one its checksum names";
      return report;
    }
  }
  report.whole = true;
  return report;
}

std::string patch_summary(const Patch& patch) {
  return "a VEK patch of " + entries(patch.entries.size()) + ", for files of " +
         entries(patch.header.entry_count) + " of " + std::to_string(patch.header.width) + " x " +
         std::to_string(patch.header.height);
}

std::vector<std::string> patch_info_lines(const PatchReport& report) {
  const Patch& patch = report.patch;
  std::vector<std::string> lines = {
      patch_summary(patch),
      "version " + std::to_string(patch.version),
      "width " + std::to_string(patch.header.width),
      "height " + std::to_string(patch.header.height),
      "entries " + std::to_string(patch.header.entry_count),
      "header checksum " + hex64(patch.header_checksum),
      "size " + std::to_string(report.size),
  };
  // The columns and their spaces take 58 characters. Only the compressed size, a size_t, can
  // outgrow its column, and its 20 digits at most still fit in 128 bytes.
  char line[128];
  std::snprintf(line, sizeof line, "%5s %10s %10s %4s %16s %8s", "index", "encoded", "compressed",
                "from", "base", "new");
  lines.emplace_back(line);
  for (const PatchEntry& entry : patch.entries) {
    // The strings behind c_str() are temporaries that live until this whole call is done.
    std::snprintf(line, sizeof line, "%5u %10lu %10zu %4s %16s %8s", unsigned{entry.index},
                  static_cast<unsigned long>(entry.encoded_length), entry.compressed.size(),
                  entry.from_base ? "base" : "-", hex64(entry.base_checksum).c_str(),
                  hex32(entry.new_checksum).c_str());
    lines.emplace_back(line);
  }
  lines.emplace_back("whole");
  return lines;
}

nlohmann::ordered_json patch_info_json(const PatchReport& report) {
  const Patch& patch = report.patch;
  nlohmann::ordered_json out;
  out["kind"] = "patch";
  out["version"] = patch.version;
  out["width"] = patch.header.width;
  out["height"] = patch.header.height;
  out["entry_count"] = patch.header.entry_count;
  // Checksums are given as hex strings because many JSON readers keep numbers as doubles, which
  // are exact only up to 2^53.
  out["header_checksum"] = hex64(patch.header_checksum);
  out["size"] = report.size;
  out["whole"] = report.whole;
  // Set before the loop, so that a patch without entries still has an empty array under this key.
  out["entries"] = nlohmann::ordered_json::array();
  for (const PatchEntry& entry : patch.entries) {
    out["entries"].push_back({{"index", entry.index},
                              {"encoded", entry.encoded_length},
                              {"compressed", entry.compressed.size()},
                              {"from_base", entry.from_base},
                              {"base_checksum", hex64(entry.base_checksum)},
                              {"new_checksum", hex32(entry.new_checksum)}});
  }
  return out;
}

}  // namespace vek_cli
