// A project folder: the manifest and the files it names. A folder is unpacked from archives
// and sent around, so a name may only lead to a regular file inside it.
#pragma once

#include <optional>
#include <string>

#include "image/palette.h"
#include "vek_cli/folder/manifest.h"

namespace vek_cli {

/// Checks that `name`, read from a manifest in `dir`, names a regular file inside `dir`: a
/// relative name, with no `..` and no symbolic link leading out of the folder. Gives what is
/// wrong, in words that follow the name; empty when the name is sound.
std::string folder_path_problem(const std::string& dir, const std::string& name);

/// A project folder opened for making a file from it: its manifest, checked, and its palette.
struct Folder {
  std::string dir;
  std::string manifest_path;  ///< `dir`/vek.json
  Manifest manifest;
  image::Palette palette;
};

/// Reads `dir`/vek.json and checks that it covers every entry and that the palette and every
/// image it names are regular files inside `dir`, then loads the palette. Reports what is wrong,
/// naming the key or the entry, and gives no value then.
std::optional<Folder> open_folder(const std::string& dir);

}  // namespace vek_cli
