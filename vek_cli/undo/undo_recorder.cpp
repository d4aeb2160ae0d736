#include "vek_cli/undo/undo_recorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/threads.h"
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
    if (!reverse.add(index, written, old)) {
      share.problem = "out of memory";
      return;
    }
  }
  share.patch = reverse.take();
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
  // The old pictures read, and both compressed, on every processor: each thread a run of
  // consecutive entries, the runs joined in order.
  const unsigned threads = options_.jobs != 0 ? options_.jobs : processor_count();
  const auto jobs = static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(threads, entries.size())));
  std::vector<Share> shares(jobs);
  for (std::size_t t = 0; t < jobs; ++t) {
    shares[t].from = entries.size() * t / jobs;
    shares[t].to = entries.size() * (t + 1) / jobs;
  }
  std::atomic<std::size_t> next{0};
  run_on_threads(jobs, [&] {
    for (std::size_t t = next++; t < shares.size(); t = next++) {
      make_share(shares[t], vek, layout_, entries, changes, at, encodings);
    }
  });
  Patch reverse = PatchBuilder(layout_).take();
  // Room asked for once, and each share let go of as it is taken: the entries are held once.
  reverse.entries.reserve(entries.size());
  for (Share& share : shares) {
    if (!share.problem.empty()) return refuse(share.problem);
    broken_.insert(broken_.end(), share.broken.begin(), share.broken.end());
    for (PatchEntry& entry : share.patch.entries) reverse.entries.push_back(std::move(entry));
    share.patch = Patch();
  }
  if (reverse.entries.empty()) return true;
  entries_ = reverse.entries.size();
  const std::vector<std::uint8_t> bytes = encode_patch(reverse);
  reverse = Patch();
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
