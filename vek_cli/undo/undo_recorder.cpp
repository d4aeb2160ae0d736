#include "vek_cli/undo/undo_recorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/threads.h"
#include "vek_cli/patch/patch_builder.h"
#include "vek_cli/patch/patch_writer.h"
#include "vek_cli/patch/picture_stream.h"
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

namespace {

// An undo is made on every change and seldom read: zstd's fastest level, which on pictures of a
// few colours keeps nearly all of what its strongest would, at a fraction of the time.
constexpr int UNDO_COMPRESSION_LEVEL = 1;

// One thread's share of the reverse patch: a run of consecutive entries.
struct Share {
  std::size_t from = 0, to = 0;  // of the entries, sorted by index
  Patch patch;
  std::vector<std::uint16_t> broken;
  std::string problem;
};

// The share's entries, each from the picture its change is about to write (its encoding in
// `encodings[change]` at `at[change]`) back to the picture the file holds now.
void make_share(Share& share, vek::File& vek, const vek::Layout& layout,
                const std::vector<std::pair<std::uint16_t, std::size_t>>& entries,
                const std::vector<vek::BatchChange>& changes, const std::vector<std::uint64_t>& at,
                const std::vector<const vek::File*>& encodings) {
  const vek::RawImage image{layout.header.width, layout.header.height};
  PatchBuilder reverse(layout, UNDO_COMPRESSION_LEVEL);
  std::vector<std::uint8_t> encoding, written, old;
  std::size_t decoded = changes.size();  // the change whose picture `written` holds
  for (std::size_t i = share.from; i < share.to; ++i) {
    const auto [index, c] = entries[i];
    if (c != decoded) {
      encoding.resize(changes[c].length);
      if (encodings[c]->read_at(encoding.data(), encoding.size(), at[c]) != encoding.size()) {
        share.problem = "cannot read the new picture back from /tmp: " + system_error();
        return;
      }
      if (!decode_encoding(encoding, image, written)) {
        share.problem = "the new picture's encoding does not decode";
        return;
      }
      decoded = c;
    }
    const PictureRead read = read_picture(vek, layout, index, old);
    if (read.status == PictureStatus::read_failed) {
      share.problem = "cannot read entry " + std::to_string(index) + ": " + system_error();
      return;
    }
    if (read.status == PictureStatus::broken) {
      // A broken entry has no picture to give back; the change may be what mends it.
      share.broken.push_back(index);
      continue;
    }
    if (std::string why = reverse.add(index, written, old); !why.empty()) {
      share.problem = "entry " + std::to_string(index) + ": " + why;
      return;
    }
  }
  share.patch = reverse.take();
}

// Pictures a round of the threads holds, compressed, before they are written in order: the
// undo's memory, whatever the count of entries.
constexpr std::uint64_t ROUND_PIXELS = 16u << 20;
constexpr std::size_t ROUND_ENTRIES = 4096;

// The undo's file, made when its first entry is ready: a change that holds back every entry
// (all broken) makes no folder and no file.
class ReverseFile {
 public:
  ReverseFile(const std::string& dir, const std::string& key, const vek::Layout& layout)
      : dir_(dir), key_(key), layout_(layout) {}

  // The writer, or null with problem() saying why.
  PatchWriter* writer() {
    if (writer_) return &*writer_;
    draft_ = start_undo(dir_, key_);
    if (draft_.path.empty()) {
      problem_ = draft_.problem;
      return nullptr;
    }
    return &writer_.emplace(draft_.file, layout_.header, header_checksum(layout_));
  }
  // Whether any entry was written.
  bool started() const { return writer_.has_value(); }
  // Finishes, flushes and names the undo.
  StoredUndo keep() {
    if (!writer_->finish()) {
      return {.path = {}, .problem = "cannot write " + draft_.path + ": " + writer_->problem()};
    }
    return keep_undo(draft_, dir_);
  }
  const std::string& problem() const { return problem_; }

 private:
  std::string dir_, key_;
  const vek::Layout& layout_;
  UndoDraft draft_;  // declared before the writer, which writes into its file
  std::optional<PatchWriter> writer_;
  std::string problem_;
};

// What a change is about to write, and the file it writes into.
struct Reversal {
  vek::File& vek;
  const vek::Layout& layout;
  const std::vector<std::pair<std::uint16_t, std::size_t>>& entries;  // by index; its change
  const std::vector<vek::BatchChange>& changes;
  const std::vector<std::uint64_t>& at;            // each change's encoding in `encodings`
  const std::vector<const vek::File*>& encodings;  // the file of each change's encoding
};

// The entries a round at a time, each round's old pictures read and both pictures compressed
// on every processor (each thread a run of consecutive entries), then written in order.
std::string write_in_rounds(const Reversal& change, ReverseFile& reverse, unsigned threads,
                            std::vector<std::uint16_t>& broken) {
  const vek::RawImage image{change.layout.header.width, change.layout.header.height};
  const std::size_t round = std::clamp<std::size_t>(
      static_cast<std::size_t>(ROUND_PIXELS / std::max<std::uint64_t>(image.size(), 1)), threads,
      ROUND_ENTRIES);
  for (std::size_t from = 0; from < change.entries.size(); from += round) {
    const std::size_t to = std::min(change.entries.size(), from + round);
    const auto jobs =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, to - from)));
    std::vector<Share> shares(jobs);
    for (std::size_t t = 0; t < jobs; ++t) {
      shares[t].from = from + (to - from) * t / jobs;
      shares[t].to = from + (to - from) * (t + 1) / jobs;
    }
    std::atomic<std::size_t> next{0};
    run_on_threads(jobs, [&] {
      for (std::size_t t = next++; t < shares.size(); t = next++) {
        make_share(shares[t], change.vek, change.layout, change.entries, change.changes, change.at,
                   change.encodings);
      }
    });
    for (Share& share : shares) {
      if (!share.problem.empty()) return share.problem;
      broken.insert(broken.end(), share.broken.begin(), share.broken.end());
      for (const PatchEntry& entry : share.patch.entries) {
        PatchWriter* writer = reverse.writer();
        if (writer == nullptr) return reverse.problem();
        if (!writer->add(entry)) return "cannot write the undo: " + writer->problem();
      }
      share.patch = Patch();
    }
  }
  return {};
}

// Pictures too large to hold, one entry after another, each read a row at a time: the new
// picture's checksum from its encoding, the old one scanned, then read again as it is
// compressed.
std::string write_streamed(const Reversal& change, ReverseFile& reverse,
                           std::vector<std::uint16_t>& broken) {
  const vek::RawImage image{change.layout.header.width, change.layout.header.height};
  std::size_t checked = change.changes.size();  // the change whose checksum `written` is
  std::uint64_t written = 0;
  for (const auto& [index, c] : change.entries) {
    if (c != checked) {
      const std::optional<std::uint64_t> sum =
          encoding_checksum(*change.encodings[c], change.at[c], change.changes[c].length, image);
      if (!sum) return "the new picture's encoding does not decode";
      written = *sum;
      checked = c;
    }
    const PictureScan scan = scan_picture(change.vek, change.layout, index);
    if (scan.read.status == PictureStatus::read_failed) {
      return "cannot read entry " + std::to_string(index) + ": " + system_error();
    }
    if (scan.read.status == PictureStatus::broken) {
      broken.push_back(index);
      continue;
    }
    PatchWriter* writer = reverse.writer();
    if (writer == nullptr) return reverse.problem();
    const std::string problem = stream_entry(change.vek, change.layout, index, scan, written,
                                             UNDO_COMPRESSION_LEVEL, *writer);
    if (!problem.empty()) return "entry " + std::to_string(index) + ": " + problem;
  }
  return {};
}

}  // namespace

bool UndoRecorder::before_first_write(vek::File& vek, const std::vector<vek::BatchChange>& changes,
                                      const std::vector<std::uint16_t>& slots,
                                      vek::ChangeWriter& writer) {
  // The new encodings where the writer keeps them; else one after the other in a scratch file,
  // as it makes them, one at a time. Each place's picture is decoded once for all its entries.
  vek::File scratch;
  std::vector<const vek::File*> encodings(changes.size());
  std::vector<std::uint64_t> at(changes.size());
  std::uint64_t end = 0;
  std::vector<std::pair<std::uint16_t, std::size_t>> entries;  // index, its change
  entries.reserve(slots.size());
  for (std::size_t c = 0; c < changes.size(); ++c) {
    encodings[c] = writer.source_of(changes[c]);
    at[c] = changes[c].source_at;
    if (encodings[c] == nullptr) {
      if (!scratch.is_open()) {
        scratch = vek::File::open_scratch();
        if (!scratch.is_open()) {
          return refuse("cannot make a scratch file in /tmp: " + system_error());
        }
      }
      encodings[c] = &scratch;
      at[c] = end;
      if (writer.write(changes[c], scratch, end) != vek::PutStatus::done) {
        return refuse("cannot write the new picture into /tmp: " + system_error());
      }
      end += changes[c].length;
    }
    for (std::uint32_t i = changes[c].slots_at; i < changes[c].slots_at + changes[c].slot_count;
         ++i) {
      entries.emplace_back(slots[i], c);
    }
  }
  std::sort(entries.begin(), entries.end());
  ReverseFile reverse(dir_, undo_key(file_), layout_);
  const Reversal reversal{vek, layout_, entries, changes, at, encodings};
  const vek::RawImage image{layout_.header.width, layout_.header.height};
  const std::string problem =
      image.size() > STREAMED_PICTURE_PIXELS
          ? write_streamed(reversal, reverse, broken_)
          : write_in_rounds(reversal, reverse,
                            options_.jobs != 0 ? options_.jobs : processor_count(), broken_);
  if (!problem.empty()) return refuse(problem);
  if (!reverse.started()) return true;
  const StoredUndo stored = reverse.keep();
  if (stored.path.empty()) return refuse(stored.problem);
  path_ = stored.path;
  bytes_ = reverse.writer()->size();
  entries_ = reverse.writer()->count();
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
