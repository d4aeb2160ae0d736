// The manifest of a directory of images, `vek.json`: what `vek export` writes and `vek pack`
// reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek_cli {

/// One entry of a manifest, at its index.
struct PackManifestEntry {
  /// The image file, relative to the manifest's directory unless absolute.
  std::string image;
  /// The lower index whose place this entry shares, if any.
  std::optional<std::size_t> shares;
};

/// A manifest as pack uses it: the header and the entries in index order.
struct PackManifest {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  /// Header bytes 0-3 then 10-11; zeros when the manifest gives none.
  std::array<std::uint8_t, 6> pad{};
  /// The palette RGB images are read with: "grey" or a palette file.
  std::string palette = "grey";
  std::vector<PackManifestEntry> entries;
};

/// Reads a manifest from its text; no value, with `error` naming the key or entry at fault,
/// when it is not a manifest.
std::optional<PackManifest> parse_pack_manifest(const std::string& text, std::string& error);

/// Reads the manifest file at `path`; no value, with `error` set, when it cannot.
std::optional<PackManifest> read_pack_manifest(const std::string& path, std::string& error);

}  // namespace vek_cli
