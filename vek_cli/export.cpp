// vek export FILE DIR: one image per entry, named by index, and DIR/vek.json.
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
#include "vek_cli/diagnostics.h"
#include "vek_cli/entry_image.h"
#include "vek_cli/entry_list.h"
#include "vek_cli/image_options.h"
#include "vek_cli/manifest.h"
#include "vek_cli/threads.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

struct ExportOptions {
  std::string file;
  std::string dir;
  std::string entries;  // empty: all
  std::string format_name = "png";
  LookOptions look;
  unsigned jobs = processor_count();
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
                                           const image::WriteOptions& look) {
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
    }
  });
  return results;
}

int run_export(const ExportOptions& options) {
  const std::optional<image::Palette> palette = load_palette(options.look);
  if (!palette) return EXIT_FAILED;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  std::string error;
  const std::optional<std::vector<std::uint16_t>> entries =
      options.entries.empty()
          ? every_entry(input.layout.header.entry_count)
          : parse_entry_list(options.entries, input.layout.header.entry_count, error);
  if (!entries) return usage_error(options.file, error);
  std::error_code made;
  std::filesystem::create_directories(options.dir, made);
  if (made) return fail(options.dir, made.message());

  // The images are renamed into place together, after one flush of them all: each name then
  // stands for a whole image even after a power cut.
  image::RenameBatch renames;
  const image::WriteOptions look{
      format_named(options.format_name).value_or(image::ImageFormat::png), *palette,
      options.look.opaque, &renames};
  const std::vector<EntryImageResult> results = write_images(input, *entries, options, look);
  int status = EXIT_DONE;
  for (const EntryImageResult& result : results) {
    if (!result.written) status = fail(result.message);
  }
  for (const std::string& failure : renames.put_in_place(options.dir)) status = fail(failure);
  std::vector<ManifestEntry> written;
  for (const std::uint16_t index : *entries) {
    const std::string name = image_name(index, look.format);
    if (renames.placed(options.dir + "/" + name)) written.push_back({index, name});
  }
  const std::string manifest_error =
      write_manifest(options.dir, input.layout, options.look.palette, written);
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
  return {command, [options] { return run_export(*options); }};
}

}  // namespace vek_cli
