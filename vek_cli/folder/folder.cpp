#include "vek_cli/folder/folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>

#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

namespace {

namespace fs = std::filesystem;

// Whether `path` is `base` or lies below it; both are canonical.
bool inside(const fs::path& path, const fs::path& base) {
  auto at = path.begin();
  for (auto part = base.begin(); part != base.end(); ++part, ++at) {
    if (at == path.end() || *at != *part) return false;
  }
  return true;
}

// Whether `name` is one plain name, of a regular file in the folder whose canonical path is
// `base`, no link on the way: then it is sound without resolving every step of the path.
bool plain_file_in(const fs::path& base, const fs::path& name) {
  if (std::distance(name.begin(), name.end()) != 1 || name == "." || name == "..") return false;
  struct stat status {};
  return ::lstat((base / name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// What is wrong with the relative name `relative` in the folder whose canonical path is `base`.
std::string target_problem(const fs::path& base, const fs::path& relative) {
  if (plain_file_in(base, relative)) return {};
  std::error_code error;
  // Every link on the way resolved: where the name leads in the end.
  const fs::path target = fs::canonical(base / relative, error);
  if (error) return "cannot be opened: " + error.message();
  if (!inside(target, base)) return "leads out of the folder through a symbolic link";
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) {
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  return {};
}

// The names of one folder, checked: the folder's own path is resolved once, for them all.
class FolderNames {
 public:
  explicit FolderNames(const std::string& dir) : dir_(dir) {}

  // What folder_path_problem() says of `name`.
  std::string problem(const std::string& name) {
    const fs::path relative(name);
    if (relative.is_absolute()) return "must be named relative to the folder, not from /";
    const fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return "leads out of the folder";
    if (!base_) {
      std::error_code error;
      fs::path base = fs::canonical(dir_, error);
      if (error) return "cannot be looked up: " + error.message();
      base_ = std::move(base);
    }
    return target_problem(*base_, relative);
  }

 private:
  std::string dir_;
  std::optional<fs::path> base_;
};

// The first name of the manifest that does not lead to a regular file inside the folder.
std::string names_problem(const std::string& dir, const Manifest& manifest) {
  FolderNames names(dir);
  if (manifest.palette != "grey") {
    const std::string problem = names.problem(manifest.palette);
    if (!problem.empty()) return "\"palette\": " + manifest.palette + " " + problem;
  }
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const std::string& image = manifest.entries[i].image;
    if (image.empty()) continue;
    const std::string problem = names.problem(image);
    if (!problem.empty()) {
      return "entry " + std::to_string(i) + ": \"image\": " + image + " " + problem;
    }
  }
  return {};
}

}  // namespace

std::string folder_path_problem(const std::string& dir, const std::string& name) {
  return FolderNames(dir).problem(name);
}

std::optional<Folder> open_folder(const std::string& dir) {
  Folder folder{dir, dir + "/vek.json", {}, {}};
  std::string error;
  std::optional<Manifest> manifest = read_manifest(folder.manifest_path, error);
  if (!manifest) {
    fail(folder.manifest_path, error);
    return std::nullopt;
  }
  for (const std::string& problem : {coverage_problem(*manifest), names_problem(dir, *manifest)}) {
    if (!problem.empty()) {
      fail(folder.manifest_path, problem);
      return std::nullopt;
    }
  }
  const std::string palette_name =
      manifest->palette == "grey" ? manifest->palette : dir + "/" + manifest->palette;
  std::optional<image::Palette> palette = image::load_palette(palette_name, error);
  if (!palette) {
    fail(folder.manifest_path, "\"palette\": " + error);
    return std::nullopt;
  }
  folder.manifest = std::move(*manifest);
  folder.palette = std::move(*palette);
  return folder;
}

}  // namespace vek_cli
