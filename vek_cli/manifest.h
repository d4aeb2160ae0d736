// DIR/vek.json: what vek export wrote, so that vek pack can put the entries back together.
#pragma once

#include <cstdint>
#include <optional>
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

/// The palette recorded in `dir`/vek.json, as load_palette takes it: "grey" (also when the
/// manifest names none), or the file named, relative to `dir` unless absolute. No value with
/// `error` empty when `dir` holds no vek.json; no value with `error` set (naming the file)
/// when it cannot be read or its "palette" is not a string.
std::optional<std::string> recorded_palette(const std::string& dir, std::string& error);

}  // namespace vek_cli
