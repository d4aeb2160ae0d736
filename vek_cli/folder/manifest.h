// DIR/vek.json: what vek export wrote, so that vek pack and vek import can put the entries
// back together.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vek/survey.h"

namespace vek_cli {

/// One entry as the manifest records it.
struct ManifestEntry {
  std::uint16_t index = 0;
  /// Where the entry is stored, when known.
  std::optional<std::uint32_t> offset;
  /// Its image file, inside the directory; empty for an entry that shares another's.
  std::string image;
  /// The lowest index stored at the same offset, for an entry that is not that one.
  std::optional<std::uint16_t> shares;
};

/// Writes `dir`/vek.json, a line an entry, without building it whole in memory: `width`,
/// `height`, `entry_count`, `pad`, `palette` (a file in `dir`, or grey), and `entries` (in
/// index order), each with `index`, `offset` and either `image` or `shares`: `entry(i)` gives
/// entry i's, or none for an entry not listed, each in turn, so that no list of them all is
/// kept. Gives the error, naming the file, or nothing when it is written.
std::string write_manifest(const std::string& dir, const vek::Layout& layout,
                           const std::string& palette,
                           const std::function<std::optional<ManifestEntry>(std::uint16_t)>& entry);

/// The palette recorded in `dir`/vek.json, as load_palette takes it: "grey" (also when the
/// manifest names none), or the file named, which must be a regular file inside `dir`. No
/// value with `error` empty when `dir` holds no vek.json; no value with `error` set (naming the
/// file) when it cannot be read, its "palette" is not a string or leads out of `dir`.
std::optional<std::string> recorded_palette(const std::string& dir, std::string& error);

/// The same for entries listed in index order.
std::string write_manifest(const std::string& dir, const vek::Layout& layout,
                           const std::string& palette, const std::vector<ManifestEntry>& entries);

}  // namespace vek_cli
