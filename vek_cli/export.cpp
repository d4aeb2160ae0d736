// vek export FILE DIR: one image per place an entry is stored, named by the lowest index
// stored there, the palette used and DIR/vek.json: a folder that packs and imports wherever it
// is moved.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/import.h"
#include "image/output_file.h"
#include "image/writer.h"
#include "vek/checksum.h"
#include "vek/compare.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_image.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/entry_rows.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/overwrite.h"
#include "vek_cli/common/palette_choice.h"
#include "vek_cli/common/progress.h"
#include "vek_cli/common/threads.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/folder/export_folder.h"
#include "vek_cli/folder/folder.h"
#include "vek_cli/folder/manifest.h"
#include "vek_cli/folder/picture_rows.h"

namespace vek_cli {

namespace {

struct ExportOptions {
  std::string file;
  std::string dir;
  std::string entries;  // empty: all
  std::string format_name = "png";
  LookOptions look;
  unsigned jobs = processor_count();
  bool force = false;
  bool quiet = false;
};

const char* extension(image::ImageFormat format) {
  switch (format) {
    case image::ImageFormat::png:
      return ".png";
    case image::ImageFormat::pgm:
      return ".pgm";
    case image::ImageFormat::raw:
      break;
  }
  return ".raw";
}

std::string image_name(std::uint16_t index, image::ImageFormat format) {
  char name[16];
  std::snprintf(name, sizeof name, "%05u%s", unsigned{index}, extension(format));
  return name;
}

std::vector<std::uint16_t> every_entry(std::uint16_t count) {
  std::vector<std::uint16_t> all(count);
  for (std::uint16_t i = 0; i < count; ++i) all[i] = i;
  return all;
}

// The images of one stretch of the run, renamed into place together after one flush of them
// all, by the worker that finishes its last image while the others write on. Once in place,
// only what the end of the run reports is kept.
struct ImageBatch {
  std::unique_ptr<image::RenameBatch> renames = std::make_unique<image::RenameBatch>();
  std::atomic<std::size_t> left{0};  // images of the batch not yet finished
  std::mutex failing;
  std::vector<std::pair<std::size_t, std::string>> failed;  // image's position, message
  std::vector<std::string> not_placed;                      // what put_in_place reported
  std::vector<bool> placed;                                 // for each image of the batch
};

// Writes the images on `jobs` threads, a batch at a time renamed into place together after one
// flush of them all: a name then stands for a whole image even after a power cut, and the files
// waiting for their rename (and the memory they hold) stay few whatever the number of entries.
// A batch is flushed and renamed by the worker that finishes it, while the others go on with the
// next one, so that no worker waits for a flush. Once no image is left to take, each worker
// runs `then`, its share of the work that follows, beside the last batch's flush. Reports the
// failures in the entries' order, each batch's after its entries', and marks in `written` the
// entries whose image is in place.
int write_all_images(VekInput& input, const std::vector<std::uint16_t>& images,
                     const ExportOptions& options, const image::WriteOptions& look,
                     Progress& progress, std::vector<bool>& written,
                     const std::function<void()>& then) {
  constexpr std::size_t BATCH = 512;
  const std::size_t count = images.size();
  std::vector<ImageBatch> batches((count + BATCH - 1) / BATCH);
  for (std::size_t k = 0; k < batches.size(); ++k) {
    batches[k].left = std::min(BATCH, count - k * BATCH);
  }
  const auto path_of = [&](std::size_t i) {
    return options.dir + "/" + image_name(images[i], look.format);
  };
  std::atomic<std::size_t> next{0};
  run_on_threads(options.jobs, [&] {
    image::WriteOptions batched = look;
    for (std::size_t i = next++; i < count; i = next++) {
      ImageBatch& batch = batches[i / BATCH];
      batched.batch = batch.renames.get();
      const std::string path = path_of(i);
      EntryImageResult result;
      try {
        result = write_entry_image(input.file, input.name, input.layout, images[i], path, batched);
      } catch (const std::bad_alloc&) {  // on a worker thread: reported with the entry
        result = {false, path + ": out of memory"};
      }
      if (!result.written) {
        const std::lock_guard<std::mutex> hold(batch.failing);
        batch.failed.emplace_back(i, std::move(result.message));
      }
      progress.advance();
      if (--batch.left != 0) continue;
      const std::size_t first = i / BATCH * BATCH;
      try {
        batch.not_placed = batch.renames->put_in_place(options.dir);
        batch.placed.resize(std::min(BATCH, count - first));
        for (std::size_t j = 0; j < batch.placed.size(); ++j) {
          batch.placed[j] = batch.renames->placed(path_of(first + j));
        }
      } catch (const std::bad_alloc&) {  // its files are removed with it
        batch.not_placed = {options.dir + ": out of memory"};
      }
      batch.renames.reset();
    }
    try {
      then();
    } catch (const std::bad_alloc&) {  // on a worker thread: the calling thread takes the rest
    }
  });
  int status = EXIT_DONE;
  for (std::size_t k = 0; k < batches.size(); ++k) {
    ImageBatch& batch = batches[k];
    std::sort(batch.failed.begin(), batch.failed.end());
    for (const auto& [position, message] : batch.failed) status = fail(message);
    for (const std::string& failure : batch.not_placed) status = fail(failure);
    for (std::size_t j = 0; j < batch.placed.size(); ++j) {
      written[images[k * BATCH + j]] = batch.placed[j];
    }
  }
  return status;
}

// What an export is to write: the entries listed with those sharing their places, the one
// image of each place, the palette's copy, and the manifest it adds to, if any.
struct ExportPlan {
  std::vector<std::uint16_t> lowest;   // for each entry, the lowest index at its offset
  std::vector<std::uint16_t> entries;  // in index order
  std::vector<std::uint16_t> images;   // the entries whose image is written
  std::string palette_file;            // the palette file the rule chose, or "grey"
  std::string palette_copy;            // its name in DIR; empty for grey
  bool palette_there = false;          // DIR holds that copy already
  std::optional<Manifest> merged;      // the manifest of the same file, added to
  // The places whose image DIR holds already, as the manifest added to lists it: `true` when it
  // is the picture the export would write, `false` when it was edited (kept, and the entries
  // keep what the manifest recorded, so that import merges them).
  std::vector<std::optional<bool>> already;
};

// Reads DIR/vek.json when --entries adds to it, into `merged`.
int read_merged(const ExportOptions& options, std::optional<Manifest>& merged) {
  const std::string path = options.dir + "/vek.json";
  if (options.entries.empty() || !first_existing({path})) return EXIT_DONE;
  std::string error;
  merged = read_manifest(path, error);
  if (!merged) return fail(path, "cannot add the entries to it: " + error);
  return EXIT_DONE;
}

// The manifest added to must be of the same file.
int check_merged(const ExportOptions& options, const vek::Layout& layout,
                 const std::optional<Manifest>& merged) {
  const vek::VekHeader& header = layout.header;
  if (!merged || (merged->width == header.width && merged->height == header.height &&
                  merged->entries.size() == header.entry_count)) {
    return EXIT_DONE;
  }
  return fail(options.dir + "/vek.json",
              "it is the manifest of another file (" + std::to_string(merged->width) + " x " +
                  std::to_string(merged->height) + ", " + std::to_string(merged->entries.size()) +
                  " entries); export into another directory");
}

// The palette of an export: the rule's, but one that adds to a folder keeps the folder's, so
// that its pictures and the new ones are read with one palette: without --palette it draws
// with it, and a --palette of other colours is refused unless --force, which replaces the
// manifest's and says so.
std::optional<PaletteChoice> choose_export_palette(const ExportOptions& options,
                                                   const std::optional<Manifest>& merged) {
  if (!merged || !merged->palette_recorded) return choose_look_palette(options.look, options.file);
  const std::string path = options.dir + "/vek.json";
  const std::string& recorded = merged->palette;
  // Kept, it must be a file of the folder, as when pack or import read it.
  const std::string problem =
      recorded == "grey" ? std::string() : folder_path_problem(options.dir, recorded);
  std::string error;
  std::optional<PaletteChoice> folder;
  if (problem.empty()) {
    folder = choose_palette(std::nullopt, RecordedPalette{palette_file(options.dir, *merged), path},
                            options.file, error);
  }
  if (!options.look.palette) {
    if (!problem.empty()) error = path + ": \"palette\": " + recorded + " " + problem;
    if (!folder) fail(error);
    return folder;
  }
  std::optional<PaletteChoice> given =
      choose_palette(options.look.palette, std::nullopt, options.file, error);
  if (!given) {
    fail(error);
    return given;
  }
  if (folder && folder->palette.colours == given->palette.colours) return folder;
  if (!options.force) {
    fail(path, "records the palette " + recorded + ", whose colours --palette " +
                   *options.look.palette +
                   " does not have; --force replaces it, for every picture of the folder");
    return std::nullopt;
  }
  std::fprintf(stderr, "vek: %s: the palette %s is replaced by %s (--force)\n", path.c_str(),
               recorded.c_str(), options.look.palette->c_str());
  return given;
}

// Whether the picture at `path` is entry `index`'s as FILE holds it now, read with `palette`.
bool is_stored_picture(VekInput& input, const std::string& path, std::uint16_t index,
                       const image::Palette& palette) {
  image::ImportOptions how;
  how.palette = palette;
  how.vek_file = &input.file;
  const vek::RawImage size{input.layout.header.width, input.layout.header.height};
  // A colour several indices have takes the entry's own index, as an import would read it.
  EntryRows current(input.file, input.layout.file_size, size.width, input.layout.offsets[index]);
  how.current = &current;
  vek::EncodingMatch match;
  PictureRows rows(match, input.file, input.layout.offsets[index], size, nullptr);
  const image::ImportResult imported =
      image::import_image(path, how, {size.width, size.height}, rows);
  return imported.status == image::ImportStatus::done && rows.same();
}

// Marks the images DIR holds already where the export would write one that need not be
// written: an image there only because a listed entry shares the place of one exported before
// (its own entry is not listed), which the manifest added to lists for it, is no clobber. It is
// not written again when it is the entry's picture, and kept when it was edited. Any other
// is written over only with --force.
void look_at_existing(const ExportOptions& options, VekInput& input,
                      const std::vector<std::uint16_t>& listed, image::ImageFormat format,
                      const image::Palette& palette, ExportPlan& plan) {
  plan.already.assign(plan.lowest.size(), std::nullopt);
  if (!plan.merged || options.force) return;
  for (const std::uint16_t index : plan.images) {
    const std::string name = image_name(index, format);
    const std::string path = options.dir + "/" + name;
    const bool recorded =
        plan.merged->entries[index].listed && plan.merged->entries[index].image == name;
    const bool asked = std::find(listed.begin(), listed.end(), index) != listed.end();
    if (!recorded || asked || !first_existing({path})) continue;
    plan.already[index] = is_stored_picture(input, path, index, palette);
  }
}

int plan_export(const ExportOptions& options, VekInput& input, const image::WriteOptions& look,
                ExportPlan& plan) {
  std::string error;
  const std::uint16_t count = input.layout.header.entry_count;
  const std::optional<std::vector<std::uint16_t>> listed =
      options.entries.empty() ? every_entry(count)
                              : parse_entry_list(options.entries, count, error);
  if (!listed) return usage_error(options.file, error);
  if (const int merged = check_merged(options, input.layout, plan.merged); merged != EXIT_DONE) {
    return merged;
  }
  plan.lowest = lowest_sharing(input.layout);
  plan.entries = with_sharers(*listed, plan.lowest);
  for (const std::uint16_t index : plan.entries) {
    if (plan.lowest[index] == index) plan.images.push_back(index);
  }
  if (plan.merged && plan.palette_file == palette_file(options.dir, *plan.merged)) {
    // The folder's own, kept.
    plan.palette_copy = plan.merged->palette == "grey" ? std::string() : plan.merged->palette;
    plan.palette_there = true;
  } else {
    const std::optional<std::string> copy = palette_copy_name(plan.palette_file, error);
    if (!copy) return fail(error);
    plan.palette_copy = *copy;
  }
  look_at_existing(options, input, *listed, look.format, look.palette, plan);
  // The images already there are not written again.
  std::erase_if(plan.images, [&](std::uint16_t index) { return plan.already[index].has_value(); });
  // A directory not there yet holds nothing to write over, and is not looked in name by name.
  struct stat dir_status {};
  if (::lstat(options.dir.c_str(), &dir_status) != 0 && errno == ENOENT) return EXIT_DONE;
  // What the export would write over: refused unless --force.
  std::vector<std::string> written;
  for (const std::uint16_t index : plan.images) {
    written.push_back(options.dir + "/" + image_name(index, look.format));
  }
  if (!plan.palette_copy.empty() && !plan.palette_there) {
    const std::string path = options.dir + "/" + plan.palette_copy;
    plan.palette_there = same_contents(plan.palette_file, path);
    if (!plan.palette_there) written.push_back(path);
  }
  if (!plan.merged) written.push_back(options.dir + "/vek.json");
  const std::string refusal =
      overwrite_refusal(written, "the export writes images there", options.force);
  if (!refusal.empty()) return fail(refusal);
  return EXIT_DONE;
}

// The checksums of the places' stored records, for the manifest, so that import knows what the
// export saw: taken a place at a time by the export's workers.
class PlaceChecksums {
 public:
  /// For the places whose picture the folder will hold as FILE has it: those whose image is
  /// written (used only once it is in place) and those already there as it is.
  PlaceChecksums(VekInput& input, const ExportPlan& plan) : input_(input), images_(plan.images) {
    for (std::size_t i = 0; i < plan.lowest.size(); ++i) {
      if (plan.lowest[i] == i && plan.already[i] == true) {
        already_.push_back(static_cast<std::uint16_t>(i));
      }
    }
  }

  /// Takes the checksums of places no other thread has taken, until none is left.
  void take() {
    // Made by the first thread to come, once the images are all taken and most of their
    // batches gone: made before, it added to the export's peak.
    std::call_once(made_, [&] {
      values_.resize(input_.layout.header.entry_count);
      known_.resize(input_.layout.header.entry_count);
    });
    const vek::RawImage size{input_.layout.header.width, input_.layout.header.height};
    for (std::size_t i = next_++; i < images_.size() + already_.size(); i = next_++) {
      const std::uint16_t place = i < images_.size() ? images_[i] : already_[i - images_.size()];
      const std::optional<std::uint64_t> value = vek::stored_checksum(
          input_.file, input_.layout.file_size, size, input_.layout.offsets[place]);
      values_[place] = value.value_or(0);
      known_[place] = value.has_value();
    }
  }

  /// Makes sure every checksum is taken, on this thread if need be. A place a worker ran out of
  /// memory on is left without one, as one whose records cannot be read.
  void finish() { take(); }

  /// The place's, by its lowest entry, once finished; none where its records cannot be read.
  std::optional<std::uint64_t> of(std::uint16_t place) const {
    if (!known_[place]) return std::nullopt;
    return values_[place];
  }

 private:
  VekInput& input_;
  const std::vector<std::uint16_t>& images_;
  std::vector<std::uint16_t> already_;
  std::once_flag made_;
  // Each place its own elements, written by one thread: an optional would take twice the room.
  std::vector<std::uint64_t> values_;
  std::vector<std::uint8_t> known_;
  std::atomic<std::size_t> next_{0};
};

// Entry `index` as the manifest records it: written now, kept from the manifest added to, or
// not listed.
ManifestEntry manifest_entry(const ExportPlan& plan, const vek::Layout& layout,
                             const std::vector<bool>& written, const PlaceChecksums& checksums,
                             image::ImageFormat format, std::uint16_t index) {
  if (std::binary_search(plan.entries.begin(), plan.entries.end(), index)) {
    const std::uint16_t lowest = plan.lowest[index];
    // An edited picture kept: the entry keeps what the export that wrote it saw.
    if (plan.already[lowest] == false && plan.merged->entries[index].listed) {
      return plan.merged->entries[index];
    }
    if (!written[lowest] && !plan.already[lowest]) return {};
    ManifestEntry entry{true, {}, {}, layout.offsets[index], checksums.of(lowest)};
    if (plan.already[lowest] == false) entry.checksum = plan.merged->entries[lowest].checksum;
    if (lowest == index) {
      entry.image = image_name(index, format);
    } else {
      entry.shares = lowest;
    }
    return entry;
  }
  if (!plan.merged) return {};
  return plan.merged->entries[index];
}

int run_export(const ExportOptions& options) {
  std::optional<Manifest> merged;
  if (const int read = read_merged(options, merged); read != EXIT_DONE) return read;
  const std::optional<PaletteChoice> palette = choose_export_palette(options, merged);
  if (!palette) return EXIT_FAILED;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const image::WriteOptions look{
      format_named(options.format_name).value_or(image::ImageFormat::png), palette->palette,
      options.look.opaque};
  ExportPlan plan;
  plan.palette_file = palette->file;
  plan.merged = std::move(merged);
  if (const int planned = plan_export(options, input, look, plan); planned != EXIT_DONE) {
    return planned;
  }
  tell_palette(*palette, options.quiet);
  std::error_code made;
  std::filesystem::create_directories(options.dir, made);
  if (made) return fail(options.dir, made.message());

  Progress progress("export", plan.images.size(), options.quiet);
  std::vector<bool> written(input.layout.header.entry_count);
  // Taken by the workers that find no image left, while the last images are flushed.
  PlaceChecksums checksums(input, plan);
  int status = write_all_images(input, plan.images, options, look, progress, written,
                                [&] { checksums.take(); });
  progress.finish();
  checksums.finish();
  if (!plan.palette_copy.empty() && !plan.palette_there) {
    const std::string copied = copy_file(plan.palette_file, options.dir + "/" + plan.palette_copy);
    if (!copied.empty()) return fail(copied);
  }
  const ManifestHeader header{input.layout.header.width, input.layout.header.height,
                              input.layout.pad,
                              plan.palette_copy.empty() ? std::string("grey") : plan.palette_copy};
  const std::string manifest_error = write_manifest(
      options.dir, header, input.layout.header.entry_count, [&](std::uint16_t index) {
        return manifest_entry(plan, input.layout, written, checksums, look.format, index);
      });
  if (!manifest_error.empty()) status = fail(manifest_error);
  return status;
}

}  // namespace

Command add_export(CLI::App& vek) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = vek.add_subcommand(
      "export", "Write every entry as an image file named by its index, and DIR/vek.json");
  command->add_option("FILE", options->file, "The VEK file")->required();
  command->add_option("DIR", options->dir, "The directory to write to; made when missing")
      ->required();
  command->add_option("--entries", options->entries,
                      "The entries to export, such as 0,3,10-20 (default: all)");
  command->add_option("--format", options->format_name, "png (the default), pgm or raw")
      ->check(CLI::IsMember({"png", "pgm", "raw"}));
  add_palette_option(*command, options->look);
  add_opaque_option(*command, options->look);
  command
      ->add_option("--jobs", options->jobs,
                   "Images written at once (default: the processors, here " +
                       std::to_string(processor_count()) + ")")
      ->check(CLI::Range(1u, 1024u));
  command->add_flag("--force", options->force,
                    "Write over files already in DIR (images, the palette, vek.json)");
  add_quiet_option(*command, options->quiet);
  return {command, [options] { return run_export(*options); }};
}

}  // namespace vek_cli
