// vek import DIR FILE [--grow] [--nearest] [--dry-run]: puts a project folder's pictures back into
// FILE in place, in one run: every picture read and checked first, only the changed entries
// written, and the file never half written.
#include "image/import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vek/batch_put.h"
#include "vek/compare.h"
#include "vek/overlap.h"
#include "vek/patch.h"
#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/export_folder.h"
#include "vek_cli/folder.h"
#include "vek_cli/image_options.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

struct ImportOptions {
  std::string dir;
  std::string file;
  bool grow = false;
  bool nearest = false;
  bool dry_run = false;
};

// The scratch files a check uses: the picture at hand as RAW bytes, the encodings of the
// changed places one after another, and one encoding to compare with another.
struct Scratch {
  vek::File raw = vek::File::open_scratch();
  vek::File encodings = vek::File::open_scratch();
  vek::File probe = vek::File::open_scratch();
  std::unique_ptr<vek::MeasuredEncoding> measured = std::make_unique<vek::MeasuredEncoding>();
  std::uint64_t end = 0;  // of the encodings kept
  bool is_open() const { return raw.is_open() && encodings.is_open() && probe.is_open(); }
};

// What the check found: the places to change, and how many problems it reported.
struct Checked {
  std::vector<vek::BatchChange> changes;
  std::size_t problems = 0;
  /// What --nearest did to each picture it mapped pixels of.
  std::vector<std::pair<std::string, image::NearestSummary>> nearest;
};

// The run of one import: the folder, the file, and the check of each place in turn.
class Import {
 public:
  Import(const ImportOptions& options, const Folder& folder, const image::ImportOptions& how,
         VekInput& input, Scratch& scratch)
      : options_(options),
        folder_(folder),
        how_(how),
        input_(input),
        scratch_(scratch),
        image_{input.layout.header.width, input.layout.header.height},
        lowest_(lowest_sharing(input.layout)),
        places_(input.layout.offsets) {
    std::sort(places_.begin(), places_.end());
  }

  // Checks every place of the file, reporting every problem.
  Checked check() {
    for (std::size_t i = 0; i < lowest_.size(); ++i) {
      if (lowest_[i] == i) check_place(static_cast<std::uint16_t>(i));
    }
    return std::move(checked_);
  }

 private:
  int problem(const std::string& file, const std::string& what) {
    ++checked_.problems;
    return fail(file, what);
  }

  // The table as the file stores it, made once.
  vek::AddressTable table() {
    if (table_bytes_.empty()) {
      table_bytes_.resize(vek::SLOT_SIZE * input_.layout.offsets.size() + 1);
      for (std::size_t i = 0; i < input_.layout.offsets.size(); ++i) {
        for (unsigned b = 0; b < vek::SLOT_SIZE; ++b) {
          table_bytes_[vek::SLOT_SIZE * i + b] =
              static_cast<std::uint8_t>(input_.layout.offsets[i] >> (8 * b));
        }
      }
    }
    return {table_bytes_.data(), input_.layout.header.entry_count};
  }

  std::vector<std::uint16_t> sharing(std::uint16_t lowest) const {
    std::vector<std::uint16_t> slots;
    for (std::size_t i = lowest; i < lowest_.size(); ++i) {
      if (lowest_[i] == lowest) slots.push_back(static_cast<std::uint16_t>(i));
    }
    return slots;
  }

  // Decodes a picture of the folder into scratch_.raw and measures its encoding.
  bool read_picture(const std::string& name) {
    const std::string path = folder_.dir + "/" + name;
    if (!scratch_.raw.truncate_to(0) || !scratch_.raw.seek(0)) {
      problem(path, "cannot use a scratch file in /tmp to read it into: " + system_error());
      return false;
    }
    const image::Size size{image_.width, image_.height};
    const image::ImportResult imported = image::import_image(path, how_, size, scratch_.raw);
    switch (imported.status) {
      case image::ImportStatus::done:
        if (imported.nearest.pixels > 0) checked_.nearest.emplace_back(path, imported.nearest);
        break;
      case image::ImportStatus::wrong_size:
        problem(path, "is " + std::to_string(imported.found.width) + " x " +
                          std::to_string(imported.found.height) + "; the entries of " +
                          options_.file + " are " + std::to_string(size.width) + " x " +
                          std::to_string(size.height));
        return false;
      case image::ImportStatus::refused:
      case image::ImportStatus::write_failed:
        ++checked_.problems;
        fail(imported.message);
        return false;
    }
    if (vek::measure_encoding(scratch_.raw, image_, *scratch_.measured) !=
        vek::EncodeStatus::done) {
      problem(path, "cannot read it back from /tmp: " + system_error());
      return false;
    }
    return true;
  }

  // Writes the encoding of the picture just read into `out` at `at`.
  bool encode(vek::File& out, std::uint64_t at) {
    if (vek::write_encoding(scratch_.raw, image_, *scratch_.measured, out, at) ==
        vek::EncodeStatus::done) {
      return true;
    }
    problem(options_.file,
            "cannot use a scratch file in /tmp for the encodings: " + system_error());
    return false;
  }

  // Whether the encoding kept at `at`, `length` bytes, is what `file` holds at `offset`.
  bool same(const vek::File& file, std::uint64_t offset, const vek::File& kept, std::uint64_t at,
            std::uint64_t length, bool& equal) {
    const std::optional<bool> result = vek::same_bytes(file, offset, kept, at, length);
    if (!result) {
      problem(options_.file, "cannot read: " + system_error());
      return false;
    }
    equal = *result;
    return true;
  }

  // The entries sharing a place must have the same picture: each other one named is compared.
  bool same_pictures(const std::vector<std::uint16_t>& slots, const std::string& first,
                     std::uint64_t length) {
    for (const std::uint16_t slot : slots) {
      const std::string& name = picture_of(folder_.manifest, slot);
      if (name == first) continue;
      if (!read_picture(name)) return false;
      bool equal = scratch_.measured->length() == length;
      if (equal && (!encode(scratch_.probe, 0) ||
                    !same(scratch_.probe, 0, scratch_.encodings, scratch_.end, length, equal))) {
        return false;
      }
      if (!equal) {
        problem(folder_.manifest_path,
                "entry " + std::to_string(slot) + " shares entry " + std::to_string(slots[0]) +
                    "'s place in " + options_.file + ", but " + name + " differs from " + first);
        return false;
      }
    }
    return true;
  }

  void check_place(std::uint16_t lowest) {
    const std::string offset_problem = vek::offset_problem(input_.layout, lowest);
    if (!offset_problem.empty()) {
      problem(options_.file, "entry " + std::to_string(lowest) + ": " + offset_problem);
      return;
    }
    const std::string& first = picture_of(folder_.manifest, lowest);
    if (!read_picture(first)) return;
    const std::uint64_t length = scratch_.measured->length();
    if (!encode(scratch_.encodings, scratch_.end)) return;
    const std::vector<std::uint16_t> slots = sharing(lowest);
    if (!same_pictures(slots, first, length)) return;
    const std::uint64_t offset = input_.layout.offsets[lowest];
    bool unchanged = false;
    if (!same(input_.file, offset, scratch_.encodings, scratch_.end, length, unchanged)) return;
    if (unchanged) return;
    // The same room rules as put's: within the room, and on no other entry's records.
    const auto next = std::upper_bound(places_.begin(), places_.end(), offset);
    const vek::EntryPlace place{offset, next == places_.end() ? 0 : *next, 0};
    const vek::Intrusion intrusion = vek::entry_reaching_into(
        input_.file, input_.layout.header, table(), offset, input_.layout.file_size);
    if (intrusion.read_failed) {
      problem(options_.file, "cannot read: " + system_error());
      return;
    }
    const bool fits = place.fits(length) && !intrusion.entry;
    const std::string entry = "entry " + std::to_string(lowest);
    if (!fits && !options_.grow && intrusion.entry) {
      problem(options_.file, entry + "'s place holds part of the records of entry " +
                                 std::to_string(*intrusion.entry) +
                                 ", which a write in place would change; --grow moves it to "
                                 "the end of the file");
      return;
    }
    if (!fits && !options_.grow) {
      problem(options_.file, entry + " needs " + std::to_string(length) + " bytes and has " +
                                 std::to_string(place.room()) +
                                 "; --grow moves it to the end of the file");
      return;
    }
    checked_.changes.push_back({offset, length, scratch_.end, fits, slots, 0});
    scratch_.end += length;
  }

  const ImportOptions& options_;
  const Folder& folder_;
  const image::ImportOptions& how_;
  VekInput& input_;
  Scratch& scratch_;
  const vek::RawImage image_;
  const std::vector<std::uint16_t> lowest_;
  std::vector<std::uint32_t> places_;  // every offset of the table, in order
  std::vector<std::uint8_t> table_bytes_;
  Checked checked_;
};

std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// `3 entries changed (1 grown), 197 unchanged`, or what would change.
std::string summary(const std::vector<vek::BatchChange>& changes, std::size_t count, bool dry) {
  std::size_t changed = 0, grown = 0;
  for (const vek::BatchChange& change : changes) {
    changed += change.slots.size();
    if (!change.in_place) grown += change.slots.size();
  }
  return entries(changed) + (dry ? " would change (" : " changed (") + std::to_string(grown) +
         " grown), " + std::to_string(count - changed) + " unchanged";
}

// One line for each place that would change.
void print_plan(const std::vector<vek::BatchChange>& changes) {
  for (const vek::BatchChange& change : changes) {
    std::string slots;
    for (const std::uint16_t slot : change.slots) {
      slots += (slots.empty() ? "" : ", ") + std::to_string(slot);
    }
    std::printf("%s %s: %s\n", change.slots.size() == 1 ? "entry" : "entries", slots.c_str(),
                change.in_place ? "in place" : "grown to the end of the file");
  }
}

std::string at(std::uint64_t offset) {
  return "offset " + std::to_string(offset);
}

// What a batch that failed part way left, in words; every state keeps each slot on a whole
// image.
std::string leftover(const vek::BatchResult& result) {
  const std::string again = "; import again to finish";
  // After a failed flush only what the file reads as is known, not what reached the disk.
  const std::string unknown =
      result.flush_failed ? "; a flush failed, so what the disk holds is not known" : "";
  switch (result.left) {
    case vek::Leftover::nothing:
      return result.flush_failed ? "the file reads as it did before the import" + unknown
                                 : "the file is unchanged";
    case vek::Leftover::tail:
      return std::string(result.flush_failed ? "the file reads as it did"
                                             : "the file's bytes are unchanged") +
             ", but what was written past its old end, from " + at(result.copies_at) +
             ", could not be cut off" + unknown;
    case vek::Leftover::moved:
      return "every changed entry names its new image, at the end of the file from " +
             at(result.copies_at) + again;
    case vek::Leftover::maybe_moved:
      return "each changed entry names its old image in place or its new one at the end of the "
             "file" +
             again;
    case vek::Leftover::copies:
      return "each changed entry names its new image, in place or at the end of the file" + again;
    case vek::Leftover::untrimmed:
      return "every entry is written, but the copies at the end of the file, from " +
             at(result.copies_at) + ", could not be cut off";
  }
  return {};
}

// The folder must be of the file: the same dimensions and entry count.
int check_same_file(const Folder& folder, const VekInput& input) {
  const vek::VekHeader& header = input.layout.header;
  const PackManifest& manifest = folder.manifest;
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

int run_import(const ImportOptions& options) {
  vek::report_file_size_limit_as_error();
  const std::optional<Folder> folder = open_folder(options.dir);
  if (!folder) return EXIT_FAILED;
  VekInput input = open_vek(options.file, vek::LockKind::exclusive);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  if (const int same = check_same_file(*folder, input); same != EXIT_DONE) return same;
  ReadOptions read;
  read.nearest = options.nearest;
  std::optional<image::ImportOptions> how =
      import_options(read, folder->palette, folder->manifest_path);
  if (!how) return EXIT_FAILED;
  how->vek_file = &input.file;  // FILE itself is no picture
  Scratch scratch;
  if (!scratch.is_open()) {
    return fail(options.file, "cannot make a scratch file in /tmp: " + system_error());
  }

  Checked checked = Import(options, *folder, *how, input, scratch).check();
  if (checked.problems > 0) return EXIT_FAILED;
  for (const auto& [path, summary] : checked.nearest) report_nearest(path, summary);
  const std::size_t count = input.layout.header.entry_count;
  if (options.dry_run) print_plan(checked.changes);
  if (options.dry_run || checked.changes.empty()) {
    std::printf("%s\n", summary(checked.changes, count, options.dry_run).c_str());
    return after_output(EXIT_DONE);
  }
  const vek::BatchResult result =
      vek::put_batch(input.file, input.layout.file_size, scratch.encodings, checked.changes);
  errno = result.error;
  if (result.status == vek::PutStatus::out_of_reach) {
    return fail(options.file,
                "the new images would start past what a slot can name (4 GiB); "
                "the file is unchanged");
  }
  if (result.status != vek::PutStatus::done) {
    return fail(options.file, "cannot write: " + system_error() + "; " + leftover(result));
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
  command->add_flag("--dry-run", options->dry_run, "Print what would change, and write nothing");
  return {command, [options] { return run_import(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
