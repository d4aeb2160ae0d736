// vek import DIR FILE [--grow] [--nearest] [--force] [--dry-run] [--jobs N]: puts a project
// folder's pictures back into FILE in place, in one run: every picture read and checked first,
// only the entries changed since the export written, and the file never half written.
#include "image/import.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vek/checksum.h"
#include "vek/compare.h"
#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek/room.h"
#include "vek/write/batch_put.h"
#include "vek_cli/command.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_rows.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/picture_refusal.h"
#include "vek_cli/common/progress.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/common/threads.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/folder/export_folder.h"
#include "vek_cli/folder/folder.h"
#include "vek_cli/folder/picture_rows.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli {

namespace {

struct ImportOptions {
  std::string dir;
  std::string file;
  bool grow = false;
  bool nearest = false;
  bool dry_run = false;
  bool force = false;
  unsigned jobs = processor_count();
  bool quiet = false;
  UndoOptions undo;
};

// One worker's scratch: a changed picture as RAW bytes, the file its changed pictures' encodings
// are kept in, one after the other (the commit copies them from there), and the comparison of a
// picture being decoded with an encoding.
struct Scratch {
  explicit Scratch(vek::File& kept) : encodings(kept) {}
  vek::File raw = vek::File::open_scratch();
  vek::File& encodings;
  std::uint16_t source = 0;         // which of the import's encoding files is this worker's
  std::uint64_t encodings_end = 0;  // where the next encoding kept goes
  // Not zeroed: only the rows measured are read, and the pages of the rows no picture has are
  // never touched (256 KiB a thread otherwise, about 4 MiB on 15 threads).
  std::unique_ptr<vek::MeasuredEncoding> measured =
      std::make_unique_for_overwrite<vek::MeasuredEncoding>();
  vek::EncodingMatch match;
  bool is_open() const { return raw.is_open(); }
};

// What the picture of a place was found to be beside FILE's entry.
enum class Seen : std::uint8_t { unread, same, differs };

// For each entry of FILE stored at the lowest index of its place, the checksum of its stored
// records now; none where no entry of the place has one recorded, or where the records cannot
// be read.
using FileChecksums = std::vector<std::optional<std::uint64_t>>;

// What the check found: the places to change, and the problems, each with the place it is
// about so that they are listed in the file's order whatever thread found them.
struct Checked {
  std::vector<vek::BatchChange> changes;
  /// The entries, those of each place together: the changes' slots.
  std::vector<std::uint16_t> slots;
  std::vector<std::pair<std::uint16_t, std::string>> problems;
  /// What the imports did beyond taking the pictures' colours: each picture's lines.
  std::vector<std::pair<std::string, std::vector<std::string>>> notes;
  /// For each place, by its lowest entry: whether its picture was read and is what FILE holds.
  std::vector<Seen> as_file;
  /// FILE's checksums now, of the places read, when the export's are the merge's base.
  FileChecksums now;
};

// The check of one import: every place of the file whose entries the manifest lists, on `jobs`
// threads, each picture read, encoded and compared with what its entry holds and with what the
// export saw; the changed encodings kept in `encodings`, a scratch file for each thread (each
// change's `source`).
class Import {
 public:
  Import(const ImportOptions& options, const Folder& folder, const image::ImportOptions& how,
         VekInput& input, bool use_base, std::vector<vek::File>& encodings)
      : options_(options),
        use_base_(use_base),
        folder_(folder),
        how_(how),
        input_(input),
        encodings_(encodings),
        image_{input.layout.header.width, input.layout.header.height},
        lowest_(lowest_sharing(input.layout)),
        places_(input.layout.offsets),
        by_offset_(input.layout.offsets) {
    std::sort(places_.begin(), places_.end());
    unreadable_.resize(lowest_.size());
    for (const auto& found : folder_.image_problems) unreadable_[found.first] = true;
    // The entries of each place together, the lowest first.
    members_.resize(lowest_.size());
    std::iota(members_.begin(), members_.end(), std::uint16_t{0});
    std::stable_sort(members_.begin(), members_.end(),
                     [&](std::uint16_t x, std::uint16_t y) { return lowest_[x] < lowest_[y]; });
  }

  // Checks every place of the file, gathering every problem.
  Checked check() {
    std::size_t places = 0;
    for (std::size_t i = 0; i < lowest_.size(); ++i) places += lowest_[i] == i;
    Progress progress("import", places, options_.quiet);
    // Room for every place changing, asked for once: what no change fills is never touched, so
    // it costs no memory, and the list never moves as it grows.
    checked_.changes.reserve(places);
    checked_.as_file.assign(lowest_.size(), Seen::unread);
    checked_.now.resize(lowest_.size());
    // The images that are no regular file of the folder, among the problems of their places.
    for (const auto& [index, message] : folder_.image_problems) {
      problem(lowest_[index], folder_.manifest_path + ": " + message);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint16_t> workers{0};
    run_on_threads(options_.jobs, [&] {
      const std::uint16_t worker = workers++;
      Scratch scratch(encodings_[worker]);
      scratch.source = worker;
      for (std::size_t i = next++; i < members_.size(); i = next++) {
        const std::uint16_t lowest = members_[i];
        if (lowest_[lowest] != lowest) continue;
        std::size_t end = i;
        while (end < members_.size() && lowest_[members_[end]] == lowest) ++end;
        const std::vector<std::uint16_t> slots(members_.begin() + static_cast<std::ptrdiff_t>(i),
                                               members_.begin() + static_cast<std::ptrdiff_t>(end));
        if (!scratch.is_open()) {
          problem(lowest,
                  options_.file + ": cannot make a scratch file in /tmp: " + system_error());
          continue;
        }
        try {
          check_place(scratch, slots, static_cast<std::uint32_t>(i));
        } catch (const std::bad_alloc&) {  // on a worker thread: reported with the entry
          problem(lowest, options_.file + ": entry " + std::to_string(lowest) + ": out of memory");
        }
        progress.advance();
      }
    });
    progress.finish();
    std::sort(checked_.problems.begin(), checked_.problems.end());
    std::sort(checked_.notes.begin(), checked_.notes.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    // The places lie in members_ in the order of their lowest entry.
    std::sort(checked_.changes.begin(), checked_.changes.end(),
              [](const vek::BatchChange& x, const vek::BatchChange& y) {
                return x.slots_at < y.slots_at;
              });
    checked_.slots = std::move(members_);
    return std::move(checked_);
  }

 private:
  void problem(std::uint16_t place, std::string message) {
    const std::lock_guard<std::mutex> hold(mutex_);
    checked_.problems.emplace_back(place, std::move(message));
  }

  // Decodes a picture of the folder, comparing its encoding with what `stored` holds from
  // `offset` as its rows come: `same` tells whether it is that encoding. A picture that
  // differs is kept in the scratch RAW file when `keep`, and its encoding measured. A colour
  // several indices have keeps the index FILE's entry at `place` has there.
  bool read_picture(Scratch& scratch, std::uint16_t place, const std::string& name,
                    vek::File& stored, std::uint64_t offset, bool keep, bool& same,
                    std::uint64_t* checksum = nullptr) {
    const std::string path = folder_.dir + "/" + name;
    const image::Size size{image_.width, image_.height};
    PictureRows rows(scratch.match, stored, offset, image_, keep ? &scratch.raw : nullptr);
    EntryRows current(input_.file, input_.layout.file_size, image_.width,
                      input_.layout.offsets[place]);
    image::ImportOptions how = how_;
    how.current = &current;
    const image::ImportResult imported = image::import_image(path, how, size, rows);
    if (rows.read_error() != 0) {
      errno = rows.read_error();
      problem(place, options_.file + ": cannot read: " + system_error());
      return false;
    }
    if (imported.status != image::ImportStatus::done) {
      problem(place, picture_refusal(imported, options_.file, size));
      return false;
    }
    if (std::vector<std::string> notes = image::import_notes(path, imported); !notes.empty()) {
      const std::lock_guard<std::mutex> hold(mutex_);
      checked_.notes.emplace_back(path, std::move(notes));
    }
    same = rows.same();
    if (checksum != nullptr) *checksum = rows.checksum();
    if (same || !keep) return true;
    if (!rows.finish()) {
      problem(place, path + ": cannot write the decoded image: " + system_error());
      return false;
    }
    if (vek::measure_encoding(scratch.raw, image_, *scratch.measured) != vek::EncodeStatus::done) {
      problem(place, path + ": cannot read it back from /tmp: " + system_error());
      return false;
    }
    return true;
  }

  // Writes the encoding of the picture just read after the encodings the worker keeps.
  bool encode(Scratch& scratch, std::uint16_t place) {
    if (vek::write_encoding(scratch.raw, image_, *scratch.measured, scratch.encodings,
                            scratch.encodings_end) == vek::EncodeStatus::done) {
      return true;
    }
    problem(place, options_.file +
                       ": cannot use a scratch file in /tmp for the encodings: " + system_error());
    return false;
  }

  // The entries sharing a place must have the same picture: each other one named is compared
  // with the first, whose encoding `encoding` holds from `offset` (the entry's own when the
  // first is unchanged, else the worker's encodings).
  bool same_pictures(Scratch& scratch, const std::vector<std::uint16_t>& slots,
                     const std::string& first, vek::File& encoding, std::uint64_t offset) {
    for (const std::uint16_t slot : slots) {
      if (!folder_.manifest.entries[slot].listed) continue;
      const std::string& name = picture_of(folder_.manifest, slot);
      if (name == first) continue;
      bool equal = false;
      if (!read_picture(scratch, slots[0], name, encoding, offset, false, equal)) return false;
      if (!equal) {
        problem(slots[0], folder_.manifest_path + ": entry " + std::to_string(slot) +
                              " shares entry " + std::to_string(slots[0]) + "'s place in " +
                              options_.file + ", but " + name + " differs from " + first);
        return false;
      }
    }
    return true;
  }

  // Whether the place's new encoding may be written in place, by the room rule of every write
  // in place; a problem when it may not and the import may not grow.
  std::optional<bool> in_place(std::uint16_t lowest, std::uint64_t offset, std::uint64_t length) {
    const auto next = std::upper_bound(places_.begin(), places_.end(), offset);
    const vek::EntryPlace place{offset, next == places_.end() ? 0 : *next, 0};
    const vek::Intrusion intrusion = vek::entry_reaching_into(
        input_.file, input_.layout.header, by_offset_, offset, input_.layout.file_size);
    if (intrusion.read_failed) {
      problem(lowest, options_.file + ": cannot read: " + system_error());
      return std::nullopt;
    }
    const vek::Room room = vek::room_for(place, intrusion, length);
    if (room.fits || options_.grow) return room.fits;
    const std::string entry = options_.file + ": entry " + std::to_string(lowest);
    if (room.overlapped) {
      problem(lowest, entry + "'s place holds part of the records of entry " +
                          std::to_string(*room.overlapped) +
                          ", which a write in place would change; --grow moves it to the end "
                          "of the file");
    } else {
      problem(lowest, entry + " needs " + std::to_string(length) + " bytes and has " +
                          std::to_string(room.bytes) + "; --grow moves it to the end of the file");
    }
    return std::nullopt;
  }

  // The first of `slots` the manifest lists, and the checksum recorded for the place: that of
  // the first listed entry that has one. No value when it lists none of them.
  std::optional<std::uint16_t> first_listed(const std::vector<std::uint16_t>& slots,
                                            std::optional<std::uint64_t>& recorded) const {
    std::optional<std::uint16_t> first;
    for (const std::uint16_t slot : slots) {
      const ManifestEntry& entry = folder_.manifest.entries[slot];
      if (!entry.listed) continue;
      if (!first) first = slot;
      if (!recorded && use_base_) recorded = entry.checksum;
    }
    return first;
  }

  // Whether a place whose images cannot be read is named among the problems already.
  bool has_image_problem(const std::vector<std::uint16_t>& slots) const {
    return std::any_of(slots.begin(), slots.end(),
                       [&](std::uint16_t slot) { return unreadable_[slot]; });
  }

  // `entry 7`, or `entries 2, 6, 9` for the entries of one place.
  static std::string named(const std::vector<std::uint16_t>& slots, const char* one,
                           const char* many) {
    std::string text = slots.size() == 1 ? "entry " : "entries ";
    for (std::size_t i = 0; i < slots.size(); ++i) {
      text += (i == 0 ? "" : ", ") + std::to_string(slots[i]);
    }
    return text + " " + (slots.size() == 1 ? one : many);
  }

  // The checksum of the place's stored records now, when the export's are the merge's base and
  // an entry of the place has one recorded: an unchanged picture's own, which its records are
  // byte for byte, else read from FILE.
  std::optional<std::uint64_t> file_checksum(const std::vector<std::uint16_t>& slots,
                                             bool unchanged, std::uint64_t picture) const {
    const bool recorded = std::any_of(slots.begin(), slots.end(), [&](std::uint16_t slot) {
      return folder_.manifest.entries[slot].checksum.has_value();
    });
    if (!use_base_ || !recorded) return std::nullopt;
    if (unchanged) return picture;
    return vek::stored_checksum(input_.file, input_.layout.file_size, image_,
                                input_.layout.offsets[slots[0]]);
  }

  // Checks the place whose entries are `slots`, listed in members_ from `slots_at`: a place the
  // manifest does not list is left as it is.
  void check_place(Scratch& scratch, const std::vector<std::uint16_t>& slots,
                   std::uint32_t slots_at) {
    std::optional<std::uint64_t> recorded;
    const std::optional<std::uint16_t> listed = first_listed(slots, recorded);
    if (!listed || has_image_problem(slots)) return;
    const std::uint16_t lowest = slots[0];
    const std::string offset_problem = vek::offset_problem(input_.layout, lowest);
    if (!offset_problem.empty()) {
      problem(lowest, options_.file + ": entry " + std::to_string(lowest) + ": " + offset_problem);
      return;
    }
    const std::string& first = picture_of(folder_.manifest, *listed);
    const std::uint32_t offset = input_.layout.offsets[lowest];
    // Compared with the entry as it is decoded: an unchanged picture is never written out.
    bool unchanged = false;
    std::uint64_t picture = 0;
    if (!read_picture(scratch, lowest, first, input_.file, offset, true, unchanged, &picture)) {
      return;
    }
    // Each place has its own elements.
    checked_.as_file[lowest] = unchanged ? Seen::same : Seen::differs;
    const std::optional<std::uint64_t>& now = checked_.now[lowest] =
        file_checksum(slots, unchanged, picture);
    // As a three-way merge decides, with what the export saw as the base. Whether the picture
    // changed is told by the checksum the export recorded, not by FILE's entry now: when FILE
    // was changed since (a put, another import), a picture nobody touched differs from it too,
    // and writing that picture would undo FILE's change. So a picture as exported is left
    // alone whatever FILE holds; a changed one is written when FILE's entry is as exported,
    // and is a conflict when both changed, unless they changed alike. Without a checksum (a
    // hand-written manifest, an older export) FILE's entry is all there is to compare with.
    const bool as_exported = recorded && picture == *recorded;
    if (unchanged || as_exported) {
      if (!as_exported || now == recorded) {
        same_pictures(scratch, slots, first, input_.file, offset);
      }
      return;
    }
    if (recorded && now != recorded && !options_.force) {
      problem(lowest, named(slots, "was", "were") + " changed in " + options_.file +
                          " since the export; --force writes the folder's picture over " +
                          (slots.size() == 1 ? "it" : "them"));
      return;
    }
    const std::uint64_t length = scratch.measured->length();
    const std::uint64_t at = scratch.encodings_end;
    if (!encode(scratch, lowest)) return;
    if (!same_pictures(scratch, slots, first, scratch.encodings, at)) return;
    const std::optional<bool> fits = in_place(lowest, offset, length);
    if (!fits) return;
    // Kept: the next encoding goes after it.
    scratch.encodings_end += length;
    const std::lock_guard<std::mutex> hold(mutex_);
    checked_.changes.push_back({.length = length,
                                .source_at = at,
                                .offset = offset,
                                .slots_at = slots_at,
                                .slot_count = static_cast<std::uint16_t>(slots.size()),
                                .source = scratch.source,
                                .in_place = *fits});
  }

  const ImportOptions& options_;
  const bool use_base_;  // whether the checksums the export recorded are the merge's base
  const Folder& folder_;
  const image::ImportOptions& how_;
  VekInput& input_;
  std::vector<vek::File>& encodings_;  // one a thread, written from its start by each check
  const vek::RawImage image_;
  const std::vector<std::uint16_t> lowest_;
  std::vector<std::uint32_t> places_;    // every offset of the table, in order
  const vek::PlacesByOffset by_offset_;  // for the entries whose records may reach a place
  std::vector<std::uint16_t> members_;   // the entries, those of each place together
  std::vector<bool> unreadable_;         // the entries whose image is no file of the folder
  std::mutex mutex_;                     // over checked_'s problems, notes and changes
  Checked checked_;
};

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// `3 entries changed (1 grown), 197 unchanged`, or what would change.
std::string summary(const std::vector<vek::BatchChange>& changes, std::size_t count, bool dry) {
  std::size_t changed = 0, grown = 0;
  for (const vek::BatchChange& change : changes) {
    changed += change.slot_count;
    if (!change.in_place) grown += change.slot_count;
  }
  return entries(changed) + (dry ? " would change (" : " changed (") + std::to_string(grown) +
         " grown), " + std::to_string(count - changed) + " unchanged";
}

// One line for each place that would change.
void print_plan(const Checked& checked) {
  for (const vek::BatchChange& change : checked.changes) {
    std::string slots;
    for (std::uint32_t i = change.slots_at; i < change.slots_at + change.slot_count; ++i) {
      slots += (slots.empty() ? "" : ", ") + std::to_string(checked.slots[i]);
    }
    std::printf("%s %s: %s\n", change.slot_count == 1 ? "entry" : "entries", slots.c_str(),
                change.in_place ? "in place" : "grown to the end of the file");
  }
}

// The folder must be of the file: the same dimensions and entry count.
int check_same_file(const Folder& folder, const VekInput& input) {
  const vek::VekHeader& header = input.layout.header;
  const Manifest& manifest = folder.manifest;
  if (manifest.width == header.width && manifest.height == header.height &&
      manifest.entries.size() == header.entry_count) {
    return EXIT_DONE;
  }
  return fail(folder.manifest_path,
              "is of a file of " + std::to_string(manifest.width) + " x " +
                  std::to_string(manifest.height) + ", " + entries(manifest.entries.size()) + "; " +
                  input.name + " holds " + entries(header.entry_count) + " of " +
                  std::to_string(header.width) + " x " + std::to_string(header.height));
}

// A folder whose manifest recorded what the export saw must be of FILE: the same pad, and most
// of the entries whose pictures were read as the export saw them, or as the folder's pictures
// are (an import done, or cut short, before). Otherwise it is most likely another file of the
// same size, whose pictures would all go in. Gives why it is not, or nothing when it is.
std::string not_exported_from(const Folder& folder, const VekInput& input, const Checked& checked) {
  const Manifest& manifest = folder.manifest;
  const std::vector<std::uint16_t> lowest = lowest_sharing(input.layout);
  bool checksums = false;
  std::size_t compared = 0, differ = 0;
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const std::optional<std::uint64_t>& checksum = manifest.entries[i].checksum;
    if (!checksum) continue;
    checksums = true;
    const Seen seen = checked.as_file[lowest[i]];
    if (seen == Seen::unread) continue;
    ++compared;
    differ += checked.now[lowest[i]] != checksum && seen == Seen::differs;
  }
  if (!checksums) return {};
  const bool pad_differs = manifest.pad != input.layout.pad;
  if (!pad_differs && 2 * differ <= compared) return {};
  std::string why = pad_differs ? "pad " + pad_hex(input.layout) + ", the export's " +
                                      pad_hex(manifest.pad) + ", "
                                : "";
  return why + std::to_string(differ) + " of " + std::to_string(compared) +
         (compared == 1 ? " entry differs" : " entries differ");
}

int run_import(const ImportOptions& options) {
  vek::report_file_size_limit_as_error();
  const std::optional<Folder> folder = open_folder(options.dir, FolderUse::import, options.file);
  if (!folder) return EXIT_FAILED;
  VekInput input = open_vek(options.file, vek::LockKind::exclusive);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  if (const int same = check_same_file(*folder, input); same != EXIT_DONE) return same;
  ReadOptions read;
  read.nearest = options.nearest;
  std::optional<image::ImportOptions> how = import_options(read, folder->palette);
  if (!how) return EXIT_FAILED;
  how->vek_file = &input.file;  // FILE itself is no picture
  // A file for each thread's encodings, made before any picture is read.
  std::vector<vek::File> encodings(options.jobs);
  for (vek::File& file : encodings) {
    file = vek::File::open_scratch();
    if (!file.is_open()) {
      return fail(options.file, "cannot make a scratch file in /tmp: " + system_error());
    }
  }

  Checked checked = Import(options, *folder, *how, input, true, encodings).check();
  // Refused alone, before anything is written; with --force the folder's pictures go in as
  // into a file it was not exported from: compared with FILE's entries only, as without a base.
  if (const std::string why = not_exported_from(*folder, input, checked); !why.empty()) {
    if (!options.force) {
      return fail(options.file + " is not the file " + options.dir + " was exported from (" + why +
                  "); --force imports anyway");
    }
    checked = Import(options, *folder, *how, input, false, encodings).check();
  }
  for (const auto& [place, message] : checked.problems) fail(message);
  if (!checked.problems.empty()) return EXIT_FAILED;
  for (const auto& [path, notes] : checked.notes) report_notes(notes);
  const std::size_t count = input.layout.header.entry_count;
  if (options.dry_run) print_plan(checked);
  if (options.dry_run || checked.changes.empty()) {
    std::printf("%s\n", summary(checked.changes, count, options.dry_run).c_str());
    return after_output(EXIT_DONE);
  }
  UndoOptions keep = options.undo;
  keep.jobs = options.jobs;
  UndoRecorder undo(keep, options.file, input.layout);
  const vek::BatchResult result =
      vek::put_batch(input.file, input.layout.file_size, encodings, checked.changes, checked.slots,
                     options.jobs, undo.watch());
  if (result.status == vek::PutStatus::held_back) return fail(options.file, undo.refusal());
  undo.finish(changed_file(result.status, result.left));
  errno = result.error;
  if (result.status == vek::PutStatus::out_of_reach) {
    return fail(options.file,
                "the new images would start past what a slot can name (4 GiB); "
                "the file is unchanged");
  }
  if (result.status != vek::PutStatus::done) {
    return fail(options.file, "cannot write: " + system_error() + "; " +
                                  batch_leftover(result, "import", "import again to finish"));
  }
  if (!input.file.close()) return fail(options.file, "cannot write: " + system_error());
  std::printf("%s\n", summary(checked.changes, count, false).c_str());
  return after_output(EXIT_DONE);
}

}  // namespace

Command add_import(CLI::App& vek) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = vek.add_subcommand(
      "import", "Put the pictures of a folder that export made back into FILE, in one safe run");
  command->add_option("DIR", options->dir, "The folder: vek.json and the images it names")
      ->required();
  command->add_option("FILE", options->file, "The VEK file the folder was exported from")
      ->required();
  command->add_flag("--grow", options->grow,
                    "Store a picture that needs more room than its entry has at the end of the "
                    "file");
  command->add_flag("--nearest", options->nearest,
                    "Map a colour not in the palette to the nearest palette colour (CIELAB), "
                    "and alpha below 128 to blank");
  command
      ->add_option("--jobs", options->jobs,
                   "Pictures read at once (default: the processors, here " +
                       std::to_string(processor_count()) + ")")
      ->check(CLI::Range(1u, 1024u));
  add_quiet_option(*command, options->quiet);
  command->add_flag("--force", options->force,
                    "Write the folder's pictures even over entries changed in FILE since the "
                    "export, or into a file it was not exported from");
  command->add_flag("--dry-run", options->dry_run, "Print what would change, and write nothing");
  add_undo_options(*command, options->undo);
  return {command, [options] { return run_import(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
