// vek export FILE DIR: one image per place an entry is stored, named by the lowest index
// stored there, the palette used and DIR/vek.json: a folder that packs and imports wherever it
// is moved.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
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

// Writes the images on `jobs` threads; gives what became of each entry, in the order of
// `entries`.
std::vector<EntryImageResult> write_images(VekInput& input,
                                           const std::vector<std::uint16_t>& entries,
                                           const ExportOptions& options,
                                           const image::WriteOptions& look, Progress& progress) {
  std::vector<EntryImageResult> results(entries.size());
  std::atomic<std::size_t> next{0};
  run_on_threads(options.jobs, [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      const std::string path = options.dir + "/" + image_name(entries[i], look.format);
      try {
        results[i] =
            write_entry_image(input.file, input.name, input.layout, entries[i], path, look);
      } catch (const std::bad_alloc&) {  // on a worker thread: reported with the entry
        results[i] = {false, path + ": out of memory"};
      }
      progress.advance();
    }
  });
  return results;
}

// Writes the images a batch at a time, each batch renamed into place together after one flush
// of them all: a name then stands for a whole image even after a power cut, and the files
// waiting for their rename (and the memory they hold) stay few whatever the number of entries.
// Marks in `written` the entries whose image is in place.
int write_all_images(VekInput& input, const std::vector<std::uint16_t>& images,
                     const ExportOptions& options, image::WriteOptions look, Progress& progress,
                     std::vector<bool>& written) {
  constexpr std::size_t BATCH = 512;
  int status = EXIT_DONE;
  for (std::size_t first = 0; first < images.size(); first += BATCH) {
    const std::vector<std::uint16_t> batch(
        images.begin() + static_cast<std::ptrdiff_t>(first),
        images.begin() + static_cast<std::ptrdiff_t>(std::min(first + BATCH, images.size())));
    image::RenameBatch renames;
    look.batch = &renames;
    for (const EntryImageResult& result : write_images(input, batch, options, look, progress)) {
      if (!result.written) status = fail(result.message);
    }
    for (const std::string& failure : renames.put_in_place(options.dir)) status = fail(failure);
    for (const std::uint16_t index : batch) {
      written[index] = renames.placed(options.dir + "/" + image_name(index, look.format));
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
  std::optional<Manifest> merged;      // the manifest of the same file, added to
};

// Reads DIR/vek.json when --entries adds to it: a manifest of the same file.
int read_merged(const ExportOptions& options, const vek::Layout& layout, ExportPlan& plan) {
  const std::string path = options.dir + "/vek.json";
  if (options.entries.empty() || !first_existing({path})) return EXIT_DONE;
  std::string error;
  plan.merged = read_manifest(path, error);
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
  // What the export would write over: refused unless --force.
  std::vector<std::string> written;
  for (const std::uint16_t index : plan.images) {
    written.push_back(options.dir + "/" + image_name(index, format));
  }
  if (!plan.palette_copy.empty()) {
    const std::string path = options.dir + "/" + plan.palette_copy;
    plan.palette_there = same_contents(options.look.palette, path);
    if (!plan.palette_there) written.push_back(path);
  }
  if (!plan.merged) written.push_back(options.dir + "/vek.json");
  if (const std::optional<std::string> there = first_existing(written); there && !options.force) {
    return fail(*there, "already exists; --force writes over it");
  }
  return EXIT_DONE;
}

// Entry `index` as the manifest records it: written now, kept from the manifest added to, or
// not listed.
ManifestEntry manifest_entry(const ExportPlan& plan, const vek::Layout& layout,
                             const std::vector<bool>& written, image::ImageFormat format,
                             std::uint16_t index) {
  if (std::binary_search(plan.entries.begin(), plan.entries.end(), index)) {
    const std::uint16_t lowest = plan.lowest[index];
    if (!written[lowest]) return {};
    ManifestEntry entry{true, {}, {}, layout.offsets[index]};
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
  const ManifestHeader header{input.layout.header.width, input.layout.header.height,
                              input.layout.pad,
                              plan.palette_copy.empty() ? std::string("grey") : plan.palette_copy};
  const std::string manifest_error = write_manifest(
      options.dir, header, input.layout.header.entry_count, [&](std::uint16_t index) {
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
