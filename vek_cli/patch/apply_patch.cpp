#include "vek_cli/patch/apply_patch.h"

#include <limits>

#include "vek/overlap.h"
#include "vek/room.h"
#include "vek/write/batch_put.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

namespace {

// Each size of the file that is not the patch's, in words.
std::vector<std::string> size_problems(const vek::VekHeader& patch, const vek::VekHeader& file,
                                       const std::string& name) {
  std::vector<std::string> problems;
  const auto differs = [&](const char* what, unsigned ours, unsigned theirs) {
    if (ours == theirs) return;
    problems.push_back(name + ": the patch's " + what + " is " + std::to_string(ours) +
                       "; the file's is " + std::to_string(theirs));
  };
  differs("width", patch.width, file.width);
  differs("height", patch.height, file.height);
  differs("entry count", patch.entry_count, file.entry_count);
  return problems;
}

// Where an entry's new encoding of `length` bytes may go: in place, by the room rule of every
// write in place, unless other entries share the place (writing there would change them too:
// it goes to the end of the file with its own slot alone pointed there) or its offset is off
// the file. No value when the file cannot be read.
std::optional<bool> fits_in_place(VekInput& input, const vek::PlacesByOffset& places,
                                  std::uint16_t index, std::uint64_t length) {
  const vek::Layout& layout = input.layout;
  if (!vek::offset_problem(layout, index).empty()) return false;
  const std::uint64_t offset = layout.offsets[index];
  if (places.between(offset, offset + 1).size() > 1) return false;
  const auto beyond = places.between(offset + 1, std::numeric_limits<std::uint64_t>::max());
  const vek::EntryPlace place{offset, beyond.empty() ? 0 : beyond.front().first, layout.file_size};
  const vek::Intrusion intrusion =
      vek::entry_reaching_into(input.file, layout.header, places, offset, layout.file_size);
  if (intrusion.read_failed) return std::nullopt;
  return vek::room_for(place, intrusion, length).fits;
}

// What entry `entry.index` holds against the patch's pictures.
bool judge(VekInput& input, const PatchEntry& entry, bool force, PlannedEntry& planned,
           std::vector<std::uint8_t>& pixels) {
  const PictureRead read = read_picture(input.file, input.layout, entry.index, pixels);
  if (read.status == PictureStatus::read_failed) return false;
  if (read.status == PictureStatus::broken) {
    planned.state = EntryState::conflict;
    planned.why = "cannot be read: " + read.problem;
  } else {
    // The base's checksum first: the new one is short, and a false match with it only leaves
    // an entry unwritten.
    const std::uint64_t checksum = picture_checksum(pixels);
    if (checksum == entry.base_checksum) {
      planned.state = EntryState::to_write;
    } else if (static_cast<std::uint32_t>(checksum) == entry.new_checksum) {
      planned.state = EntryState::done;
    } else {
      planned.state = EntryState::conflict;
      planned.why = "holds neither the base's nor the patch's picture";
    }
  }
  // A picture kept as a change of the base's cannot be had without the base's.
  if (planned.state == EntryState::conflict && force && entry.from_base) {
    planned.why +=
        ", and the patch holds its picture as a change of the base's, which even "
        "--force cannot write";
  } else if (planned.state == EntryState::conflict && force) {
    planned.state = EntryState::to_write;
    planned.forced = true;
  }
  return true;
}

ApplyOutcome refused(ApplyOutcome outcome, std::string problem) {
  outcome.status = ApplyStatus::refused;
  outcome.problems.push_back(std::move(problem));
  return outcome;
}

}  // namespace

ApplyOutcome apply_patch(VekInput& input, const Patch& patch, const ApplyOptions& options,
                         const BeforeWrite& before_write) {
  ApplyOutcome outcome;
  const vek::Layout& layout = input.layout;
  outcome.problems = size_problems(patch.header, layout.header, input.name);
  if (!outcome.problems.empty()) {
    outcome.status = ApplyStatus::refused;
    return outcome;
  }
  if (header_checksum(layout) != patch.header_checksum && !options.force) {
    return refused(std::move(outcome),
                   input.name +
                       ": its header is not the one the patch was made against (the "
                       "pad differs); --force applies it anyway");
  }
  // Every entry judged before anything is written, every conflict listed.
  std::vector<std::uint8_t> pixels, base;
  std::size_t to_write = 0, conflicts = 0;
  for (const PatchEntry& entry : patch.entries) {
    PlannedEntry& planned = outcome.entries.emplace_back();
    planned.index = entry.index;
    if (!judge(input, entry, options.force, planned, pixels)) {
      return refused(std::move(outcome), input.name + ": cannot read: " + system_error());
    }
    to_write += planned.state == EntryState::to_write;
    conflicts += planned.state == EntryState::conflict;
  }
  if (conflicts > 0) {
    outcome.status = ApplyStatus::conflicts;
    return outcome;
  }
  if (to_write == 0) {
    outcome.status = ApplyStatus::already_applied;
    return outcome;
  }
  // The patch's encodings of the entries to write, each checked to be its picture, kept in a
  // scratch file the commit copies them from.
  vek::File encodings = vek::File::open_scratch();
  if (!encodings.is_open()) {
    return refused(std::move(outcome),
                   input.name + ": cannot make a scratch file in /tmp: " + system_error());
  }
  const vek::PlacesByOffset places(layout.offsets);
  std::vector<vek::BatchChange> changes;
  std::vector<std::uint16_t> slots;
  std::uint64_t source_at = 0;
  for (std::size_t i = 0; i < patch.entries.size(); ++i) {
    const PatchEntry& entry = patch.entries[i];
    PlannedEntry& planned = outcome.entries[i];
    if (planned.state != EntryState::to_write) continue;
    const std::string named = "entry " + std::to_string(entry.index);
    // The base's picture, which the entry was found to hold, for a picture kept as its change.
    if (entry.from_base &&
        read_picture(input.file, layout, entry.index, base).status != PictureStatus::read) {
      return refused(std::move(outcome), input.name + ": cannot read: " + system_error());
    }
    const std::optional<std::vector<std::uint8_t>> encoding =
        checked_encoding(patch, entry, base, pixels);
    if (!encoding) {
      return refused(std::move(outcome), options.patch_name + ": " + named +
                                             ": its picture does not decode to the one its "
                                             "checksum names");
    }
    const std::optional<bool> fits = fits_in_place(input, places, entry.index, encoding->size());
    if (!fits) return refused(std::move(outcome), input.name + ": cannot read: " + system_error());
    if (!*fits && !options.grow) {
      return refused(std::move(outcome),
                     input.name + ": " + named + " has no room for the patch's picture in place");
    }
    if (!encodings.write_at(encoding->data(), encoding->size(), source_at)) {
      return refused(std::move(outcome), input.name +
                                             ": cannot use a scratch file in /tmp for the "
                                             "encodings: " +
                                             system_error());
    }
    planned.in_place = *fits;
    changes.push_back({.length = encoding->size(),
                       .source_at = source_at,
                       .offset = layout.offsets[entry.index],
                       .slots_at = static_cast<std::uint32_t>(slots.size()),
                       .slot_count = 1,
                       .in_place = *fits});
    slots.push_back(entry.index);
    source_at += encoding->size();
  }
  if (options.dry_run) return outcome;
  if (before_write) {
    std::string why;
    if (!before_write(outcome, why)) return refused(std::move(outcome), why);
  }
  outcome.written =
      vek::put_batch(input.file, layout.file_size, encodings, changes, slots, options.watch);
  if (outcome.written.status != vek::PutStatus::done) outcome.status = ApplyStatus::write_failed;
  return outcome;
}

}  // namespace vek_cli
