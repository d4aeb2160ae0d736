// DIR/vek.json: what vek export wrote, so that vek pack can put the entries back together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek/survey.h"

namespace vek_cli {

/// One image written.
struct ManifestEntry {
  std::uint16_t index = 0;
  std::string image;  ///< its file name inside the directory
};

/// Writes `dir`/vek.json: `width`, `height`, `pad`, `palette` (the one used), and `entries`,
/// each with `index`, `image`, `offset` and `shares` (the lowest index listed before it with
/// the same offset, or null). Gives the error, naming the file, or nothing when it is written.
std::string write_manifest(const std::string& dir, const vek::Layout& layout,
                           const std::string& palette, const std::vector<ManifestEntry>& entries);

}  // namespace vek_cli
