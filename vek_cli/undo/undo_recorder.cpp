#include "vek_cli/undo/undo_recorder.h"

#include <algorithm>
#include <cstdio>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/patch/patch_builder.h"
#include "vek_cli/patch/pictures.h"
#include "vek_cli/undo/undo_folder.h"
#include "vek_cli/undo/undo_store.h"

namespace vek_cli {

void add_undo_options(CLI::App& command, UndoOptions& options, bool verbose) {
  command.add_flag("--no-undo", options.off, "Write the change without keeping its undo");
  command.add_option("--undo-dir", options.dir,
                     "Keep the undo in DIR (default: $VEK_UNDO_DIR, else .vek-undo beside FILE)");
  if (verbose) {
    command.add_flag("--verbose", options.verbose, "Tell what the undo took, on standard error");
  }
}

bool changed_file(vek::PutStatus status, vek::Leftover left) {
  return status == vek::PutStatus::done ||
         (left != vek::Leftover::nothing && left != vek::Leftover::tail);
}

UndoRecorder::UndoRecorder(const UndoOptions& options, const std::string& file,
                           const vek::Layout& layout)
    : options_(options), file_(file), layout_(layout), dir_(undo_folder(file, options.dir)) {}

bool UndoRecorder::refuse(const std::string& why) {
  refusal_ = "cannot keep the undo in " + dir_ + " (" + why +
             "); the file is unchanged; --no-undo writes without one";
  return false;
}

bool UndoRecorder::before_first_write(vek::File& vek, const std::vector<vek::BatchChange>& changes,
                                      const std::vector<std::uint16_t>& slots,
                                      vek::ChangeWriter& writer) {
  const vek::RawImage image{layout_.header.width, layout_.header.height};
  vek::File scratch = vek::File::open_scratch();
  if (!scratch.is_open()) return refuse("cannot make a scratch file in /tmp: " + system_error());
  // The reverse of the change: from the pictures about to be written back to those there now,
  // each place's new picture once for all its entries.
  std::vector<std::vector<std::uint8_t>> written(changes.size());
  std::vector<std::pair<std::uint16_t, std::size_t>> entries;  // index, its change
  std::vector<std::uint8_t> encoding;
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const vek::BatchChange& change = changes[c];
    encoding.resize(change.length);
    if (writer.write(change, scratch, 0) != vek::PutStatus::done ||
        scratch.read_at(encoding.data(), encoding.size(), 0) != encoding.size()) {
      return refuse("cannot read the new picture back from /tmp: " + system_error());
    }
    if (!decode_encoding(encoding, image, written[c])) {
      return refuse("the new picture's encoding does not decode");
    }
    for (std::uint32_t i = change.slots_at; i < change.slots_at + change.slot_count; ++i) {
      entries.emplace_back(slots[i], c);
    }
  }
  std::sort(entries.begin(), entries.end());
  PatchBuilder reverse(layout_);
  std::vector<std::uint8_t> old;
  for (const auto& [index, c] : entries) {
    const PictureRead read = read_picture(vek, layout_, index, old);
    if (read.status == PictureStatus::read_failed) {
      return refuse("cannot read entry " + std::to_string(index) + ": " + read.problem);
    }
    if (read.status == PictureStatus::broken) {
      // A broken entry has no picture to give back; the change may be what mends it.
      broken_.push_back(index);
      continue;
    }
    if (!reverse.add(index, written[c], old)) return refuse("out of memory");
  }
  if (reverse.patch().entries.empty()) return true;
  const std::vector<std::uint8_t> bytes = encode_patch(reverse.patch());
  entries_ = reverse.patch().entries.size();
  const StoredUndo stored = store_undo(dir_, undo_key(file_), bytes);
  if (stored.path.empty()) return refuse(stored.problem);
  path_ = stored.path;
  bytes_ = bytes.size();
  return true;
}

void UndoRecorder::finish(bool file_changed) {
  for (const std::uint16_t index : broken_) {
    fail(file_, "entry " + std::to_string(index) +
                    " was broken, so its undo does not hold its old records");
  }
  if (path_.empty()) return;
  if (!file_changed) {
    (void)vek::remove_file(path_);
    path_.clear();
    return;
  }
  prune_undos(dir_, undo_key(file_), undo_bound());
  if (options_.verbose) std::fprintf(stderr, "%s\n", cost().c_str());
}

std::string UndoRecorder::cost() const {
  if (path_.empty()) return {};
  return "undo: " + std::to_string(entries_) + (entries_ == 1 ? " entry, " : " entries, ") +
         size_words(bytes_) + " in " + path_;
}

}  // namespace vek_cli
