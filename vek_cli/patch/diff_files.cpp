/*
 * Finds the entries whose decoded pixels differ between two inputs and hands each one to a patch
 * builder when there is one. An entry passes through up to three stages: the base is decoded, the
 * stored bytes are compared, and only if those differ is the modded side decoded and compared by
 * pixel. An entry that cannot be read is noted and skipped, so later ones are still checked. The
 * base's entry count indexes both offset tables, so size_differences must have come back empty
 * before diff_files runs.
 */
#include "vek_cli/patch/diff_files.h"

#include "vek/compare.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

namespace {

// Reads one entry's picture, adding to `problems` when it cannot.
bool read_or_note(VekInput& input, std::uint16_t index, std::vector<std::uint8_t>& pixels,
                  std::uint64_t& stored, std::vector<std::string>& problems) {
  const PictureRead read = read_picture(input.file, input.layout, index, pixels);
  switch (read.status) {
    case PictureStatus::read:
      stored = read.stored;
      return true;
    case PictureStatus::read_failed:
      problems.push_back(input.name + ": cannot read: " + system_error());
      return false;
    case PictureStatus::broken:
      problems.push_back(input.name + ": entry " + std::to_string(index) + ": " + read.problem);
      return false;
  }
  return false;
}

}  // namespace

std::vector<std::string> size_differences(const VekInput& base, const VekInput& modded) {
  std::vector<std::string> problems;
  const vek::VekHeader& ours = modded.layout.header;
  const vek::VekHeader& theirs = base.layout.header;
  const auto differs = [&](const char* what, unsigned mine, unsigned base_one) {
    if (mine == base_one) return;
    problems.push_back(modded.name + ": its " + what + " is " + std::to_string(mine) + "; " +
                       base.name + "'s is " + std::to_string(base_one));
  };
  differs("width", ours.width, theirs.width);
  differs("height", ours.height, theirs.height);
  differs("entry count", ours.entry_count, theirs.entry_count);
  return problems;
}

FileDifference diff_files(VekInput& base, VekInput& modded, PatchBuilder* builder) {
  FileDifference found;
  std::vector<std::uint8_t> before, after;
  const std::uint16_t count = base.layout.header.entry_count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    EntryDifference difference{index, 0, 0, 0};
    // Decoded even when the entry turns out unchanged, because this read yields the stored length
    // that the byte comparison below needs.
    if (!read_or_note(base, index, before, difference.base_stored, found.problems)) continue;
    // Records the same byte for byte are the same picture: most entries of a mod are, and
    // comparing their bytes costs a fraction of decoding them.
    const std::optional<bool> same_records =
        vek::same_bytes(base.file, base.layout.offsets[index], modded.file,
                        modded.layout.offsets[index], difference.base_stored);
    if (!same_records) {
      found.problems.push_back(modded.name + ": cannot read: " + system_error());
      continue;
    }
    if (*same_records) continue;
    if (!read_or_note(modded, index, after, difference.modded_stored, found.problems)) continue;
    if (before == after) continue;
    // One bound serves both buffers because the files share width and height. Pixels 5 5 7 against
    // 5 6 8 count as 2.
    for (std::size_t p = 0; p < before.size(); ++p) difference.pixels += before[p] != after[p];
    found.changed.push_back(difference);
    if (builder == nullptr) continue;
    // Indices rise with the loop, which is the order the builder requires. A failure here ends the
    // whole comparison, unlike an unreadable entry.
    if (const std::string why = builder->add(index, before, after); !why.empty()) {
      found.problems.push_back(modded.name + ": entry " + std::to_string(index) + ": " + why);
      break;
    }
  }
  return found;
}

}  // namespace vek_cli
