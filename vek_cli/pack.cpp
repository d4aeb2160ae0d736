// vek pack DIR OUT [--format png|pgm|raw] [--palette PAL] [--nearest]: a new VEK file from a
// directory of images and its manifest, vek.json. OUT is either left as it was or replaced whole.
#include "vek/write/pack.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/import.h"
#include "vek/io/file.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/pack_messages.h"
#include "vek_cli/common/picture_refusal.h"
#include "vek_cli/common/progress.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/folder/folder.h"
#include "vek_cli/folder/manifest.h"

namespace vek_cli {

namespace {

struct PackOptions {
  std::string dir;
  std::string out;
  bool quiet = false;
  ReadOptions read;  // how the images are read: their kind, the palette, --nearest
};

// The images the manifest names, imported one at a time; keeps what went wrong with one.
class ManifestImages : public vek::PackSource {
 public:
  ManifestImages(const Folder& folder, const std::string& out, const image::ImportOptions& how,
                 Progress& progress)
      : dir_(folder.dir), out_(out), manifest_(folder.manifest), how_(how), progress_(progress) {}

  // An entry that shares a place without an image of its own is given the picture it shares.
  bool import(std::size_t index, vek::File& raw) override {
    progress_.advance();
    const std::string path = dir_ + "/" + picture_of(manifest_, index);
    const image::Size size{manifest_.width, manifest_.height};
    const image::ImportResult imported = image::import_image(path, how_, size, raw);
    if (imported.status != image::ImportStatus::done) {
      problem = picture_refusal(imported, out_, size);
      return false;
    }
    for (std::string& line : image::import_notes(path, imported)) notes.push_back(std::move(line));
    return true;
  }

  std::string problem;
  /// What the imports did beyond taking the images' colours, a line each.
  std::vector<std::string> notes;

 private:
  const std::string& dir_;
  const std::string& out_;  // the file made, whose entries the pictures are
  const Manifest& manifest_;
  const image::ImportOptions& how_;
  Progress& progress_;
};

// Whether the file at `path` is `out` itself, by device and inode, whatever the names.
bool is_file(const struct stat& out, const std::string& path) {
  struct stat other {};
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == out.st_dev &&
         other.st_ino == out.st_ino;
}

// As cp refuses to copy a file onto itself: OUT may not be what pack reads, the manifest, its
// palette or one of the images. Gives what OUT is, or empty.
std::string own_input(const Folder& folder, const vek::File& out) {
  struct stat self {};
  if (!out.is_open() || ::fstat(out.descriptor(), &self) != 0) return {};
  if (is_file(self, folder.manifest_path)) return "the manifest pack reads";
  if (folder.manifest.palette != "grey" &&
      is_file(self, folder.dir + "/" + folder.manifest.palette)) {
    return "the palette " + folder.manifest_path + " names";
  }
  for (std::size_t i = 0; i < folder.manifest.entries.size(); ++i) {
    const std::string& image = folder.manifest.entries[i].image;
    if (!image.empty() && is_file(self, folder.dir + "/" + image)) {
      return "the image of entry " + std::to_string(i) + " in " + folder.manifest_path;
    }
  }
  return {};
}

int run_pack(const PackOptions& options) {
  vek::report_file_size_limit_as_error();
  const std::optional<Folder> folder = open_folder(options.dir, FolderUse::pack, options.out);
  if (!folder) return EXIT_FAILED;
  const Manifest& manifest = folder->manifest;
  std::optional<image::ImportOptions> how = import_options(options.read, folder->palette);
  if (!how) return EXIT_FAILED;
  const vek::File out = vek::File::open_for_reading(options.out.c_str());
  how->vek_file = &out;  // OUT itself is no image
  if (const std::string input = own_input(*folder, out); !input.empty()) {
    return fail(options.out, "is " + input + "; pack cannot write over its own input");
  }

  vek::PackHeader header{manifest.width, manifest.height, manifest.pad};
  std::vector<std::optional<std::size_t>> shares;
  for (const ManifestEntry& entry : manifest.entries) shares.push_back(entry.shares);
  Progress progress("pack", shares.size(), options.quiet);
  ManifestImages images(*folder, options.out, *how, progress);
  const vek::PackResult result =
      vek::pack_file(options.out, header, shares, images, wait_notice(options.out));
  progress.finish();
  if (result.status == vek::PackStatus::done) report_notes(images.notes);
  if (result.status == vek::PackStatus::done) return EXIT_DONE;
  return fail(pack_failure(result, folder->manifest_path, options.out, images.problem));
}

}  // namespace

Command add_pack(CLI::App& vek) {
  auto options = std::make_shared<PackOptions>();
  CLI::App* pack = vek.add_subcommand(
      "pack", "Make a VEK file from a directory of images and its manifest, DIR/vek.json");
  pack->add_option("DIR", options->dir, "The directory: vek.json and the images it names")
      ->required();
  pack->add_option("OUT", options->out, "The VEK file to make or replace")->required();
  add_read_options(*pack, options->read);
  add_quiet_option(*pack, options->quiet);
  return {pack, [options] { return run_pack(*options); }};
}

}  // namespace vek_cli
