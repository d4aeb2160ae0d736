#include "vek_cli/folder/folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/palette_choice.h"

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

// What is wrong with the palette's name; empty when it is sound.
std::string palette_problem(FolderNames& names, const Manifest& manifest) {
  if (manifest.palette == "grey") return {};
  const std::string problem = names.problem(manifest.palette);
  return problem.empty() ? problem : "\"palette\": " + manifest.palette + " " + problem;
}

// Every listed entry's image that does not lead to a regular file inside the folder, with the
// entry's index.
std::vector<std::pair<std::uint16_t, std::string>> image_problems(FolderNames& names,
                                                                  const Manifest& manifest) {
  std::vector<std::pair<std::uint16_t, std::string>> problems;
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    if (!entry.listed || entry.image.empty()) continue;
    const std::string problem = names.problem(entry.image);
    if (!problem.empty()) {
      problems.emplace_back(
          static_cast<std::uint16_t>(i),
          "entry " + std::to_string(i) + ": \"image\": " + entry.image + " " + problem);
    }
  }
  return problems;
}

}  // namespace

std::string folder_path_problem(const std::string& dir, const std::string& name) {
  return FolderNames(dir).problem(name);
}

std::optional<Folder> open_folder(const std::string& dir, FolderUse use,
                                  const std::string& vek_file) {
  Folder folder{dir, dir + "/vek.json", {}, {}, {}};
  std::string error;
  std::optional<Manifest> manifest = read_manifest(folder.manifest_path, error);
  if (!manifest) {
    fail(folder.manifest_path, error);
    return std::nullopt;
  }
  FolderNames names(dir);
  const std::string whole = use == FolderUse::pack ? missing_entries(*manifest) : std::string();
  for (const std::string& problem :
       {whole, sharing_problem(*manifest), palette_problem(names, *manifest)}) {
    if (!problem.empty()) {
      fail(folder.manifest_path, problem);
      return std::nullopt;
    }
  }
  folder.image_problems = image_problems(names, *manifest);
  if (use == FolderUse::pack && !folder.image_problems.empty()) {
    // Every one, so that one run shows all there is to mend.
    for (const auto& [index, problem] : folder.image_problems) fail(folder.manifest_path, problem);
    return std::nullopt;
  }
  if (manifest->palette_recorded) {
    std::optional<image::Palette> palette =
        image::load_palette(palette_file(dir, *manifest), error);
    if (!palette) {
      fail(folder.manifest_path, "\"palette\": " + error);
      return std::nullopt;
    }
    folder.palette = std::move(*palette);
    folder.palette.name += recorded_in(folder.manifest_path);
  } else {
    std::optional<PaletteChoice> choice =
        choose_palette(std::nullopt, std::nullopt, vek_file, error);
    if (!choice) {
      fail(error);
      return std::nullopt;
    }
    folder.palette = std::move(choice->palette);
    if (choice->file == "grey") folder.palette.name += NOTHING_RECORDED;
  }
  folder.manifest = std::move(*manifest);
  return folder;
}

}  // namespace vek_cli
