// vek export FILE DIR: one image per place an entry is stored, named by the lowest index
// stored there, the palette used and DIR/vek.json: a folder that packs and imports wherever it
// is moved.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/output_file.h"
#include "image/writer.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_image.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/progress.h"
#include "vek_cli/common/threads.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/folder/export_folder.h"
#include "vek_cli/folder/manifest.h"
#include "vek_cli/folder/pack_manifest.h"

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
// next one, so that no worker waits for a flush. Reports the failures in the entries' order,
// each batch's after its entries', and marks in `written` the entries whose image is in place.
int write_all_images(VekInput& input, const std::vector<std::uint16_t>& images,
                     const ExportOptions& options, const image::WriteOptions& look,
                     Progress& progress, std::vector<bool>& written) {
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
  std::string palette_copy;            // its name in DIR; empty for grey
  bool palette_there = false;          // DIR holds that copy already
  std::optional<PackManifest> merged;  // the manifest of the same file, added to
};

// Reads DIR/vek.json when --entries adds to it: a manifest of the same file.
int read_merged(const ExportOptions& options, const vek::Layout& layout, ExportPlan& plan) {
  const std::string path = options.dir + "/vek.json";
  if (options.entries.empty() || !first_existing({path})) return EXIT_DONE;
  std::string error;
  plan.merged = read_pack_manifest(path, error);
  if (!plan.merged) return fail(path, "cannot add the entries to it: " + error);
  const vek::VekHeader& header = layout.header;
  if (plan.merged->width != header.width || plan.merged->height != header.height ||
      plan.merged->entries.size() != header.entry_count) {
    return fail(path, "it is the manifest of another file (" + std::to_string(plan.merged->width) +
                          " x " + std::to_string(plan.merged->height) + ", " +
                          std::to_string(plan.merged->entries.size()) +
                          " entries); export into another directory");
  }
  return EXIT_DONE;
}

int plan_export(const ExportOptions& options, const VekInput& input, image::ImageFormat format,
                ExportPlan& plan) {
  std::string error;
  const std::uint16_t count = input.layout.header.entry_count;
  const std::optional<std::vector<std::uint16_t>> listed =
      options.entries.empty() ? every_entry(count)
                              : parse_entry_list(options.entries, count, error);
  if (!listed) return usage_error(options.file, error);
  plan.lowest = lowest_sharing(input.layout);
  plan.entries = with_sharers(*listed, plan.lowest);
  for (const std::uint16_t index : plan.entries) {
    if (plan.lowest[index] == index) plan.images.push_back(index);
  }
  const std::optional<std::string> copy = palette_copy_name(options.look.palette, error);
  if (!copy) return fail(error);
  plan.palette_copy = *copy;
  if (const int merged = read_merged(options, input.layout, plan); merged != EXIT_DONE) {
    return merged;
  }
  const std::string palette_path = options.dir + "/" + plan.palette_copy;
  plan.palette_there =
      !plan.palette_copy.empty() && same_contents(options.look.palette, palette_path);
  // What the export would write over: refused unless --force. A directory not there yet
  // holds none of it, and is not looked in name by name.
  struct stat dir_status {};
  if (options.force || (::lstat(options.dir.c_str(), &dir_status) != 0 && errno == ENOENT)) {
    return EXIT_DONE;
  }
  std::vector<std::string> written;
  for (const std::uint16_t index : plan.images) {
    written.push_back(options.dir + "/" + image_name(index, format));
  }
  if (!plan.palette_copy.empty() && !plan.palette_there) written.push_back(palette_path);
  if (!plan.merged) written.push_back(options.dir + "/vek.json");
  if (const std::optional<std::string> there = first_existing(written)) {
    return fail(*there, "already exists; --force writes over it");
  }
  return EXIT_DONE;
}

// Entry `index` as the manifest records it: written now, kept from the manifest added to, or
// not listed.
std::optional<ManifestEntry> manifest_entry(const ExportPlan& plan, const vek::Layout& layout,
                                            const std::vector<bool>& written,
                                            image::ImageFormat format, std::uint16_t index) {
  if (std::binary_search(plan.entries.begin(), plan.entries.end(), index)) {
    const std::uint16_t lowest = plan.lowest[index];
    if (!written[lowest]) return std::nullopt;
    ManifestEntry entry{index, layout.offsets[index], {}, {}};
    if (lowest == index) {
      entry.image = image_name(index, format);
    } else {
      entry.shares = lowest;
    }
    return entry;
  }
  if (!plan.merged || !plan.merged->entries[index].listed) return std::nullopt;
  const PackManifestEntry& kept = plan.merged->entries[index];
  std::optional<std::uint16_t> shares;
  if (kept.shares) shares = static_cast<std::uint16_t>(*kept.shares);
  return ManifestEntry{index, kept.offset, kept.image, shares};
}

int run_export(const ExportOptions& options) {
  const std::optional<image::Palette> palette = load_palette(options.look);
  if (!palette) return EXIT_FAILED;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const image::WriteOptions look{
      format_named(options.format_name).value_or(image::ImageFormat::png), *palette,
      options.look.opaque};
  ExportPlan plan;
  if (const int planned = plan_export(options, input, look.format, plan); planned != EXIT_DONE) {
    return planned;
  }
  std::error_code made;
  std::filesystem::create_directories(options.dir, made);
  if (made) return fail(options.dir, made.message());

  Progress progress("export", plan.images.size(), options.quiet);
  std::vector<bool> written(input.layout.header.entry_count);
  int status = write_all_images(input, plan.images, options, look, progress, written);
  progress.finish();
  if (!plan.palette_copy.empty() && !plan.palette_there) {
    const std::string copied =
        copy_file(options.look.palette, options.dir + "/" + plan.palette_copy);
    if (!copied.empty()) return fail(copied);
  }
  const std::string manifest_error =
      write_manifest(options.dir, input.layout,
                     plan.palette_copy.empty() ? std::string("grey") : plan.palette_copy,
                     [&](std::uint16_t index) {
                       return manifest_entry(plan, input.layout, written, look.format, index);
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
