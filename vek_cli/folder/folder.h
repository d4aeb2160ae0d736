// A project folder: the manifest and the files it names. A folder is unpacked from archives
// and sent around, so a name may only lead to a regular file inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  image::Palette palette;  ///< named in messages with where it came from
  /// For an import: each listed entry whose image is not a regular file inside `dir`, with
  /// what is wrong (`entry 3: "image": 00003.png cannot be opened: …`).
  std::vector<std::pair<std::uint16_t, std::string>> image_problems;
};

/// What a folder is opened for: a pack makes a whole file, so it needs every entry and every
/// image; an import writes the entries listed, and lists what is wrong with their images among
/// the problems of its pictures.
enum class FolderUse { pack, import };

/// Reads `dir`/vek.json and checks it for `use`: every entry listed (for a pack), each entry
/// without an image sharing a listed one's place, the palette and (for a pack) every image a
/// regular file inside `dir`; then loads the palette: the one the manifest records, else, by the
/// palette rule, the one beside `vek_file` (the file imported into or packed), else grey.
/// Reports what is wrong, naming the key or the entry (every image at fault), and gives no
/// value then.
std::optional<Folder> open_folder(const std::string& dir, FolderUse use,
                                  const std::string& vek_file);

}  // namespace vek_cli
