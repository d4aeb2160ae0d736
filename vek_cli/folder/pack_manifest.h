// The manifest of a directory of images, `vek.json`: what `vek export` writes and `vek pack`
// and `vek import` read.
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
  /// Whether the manifest lists this entry at all (a partial export lists some).
  bool listed = false;
  /// The image file, relative to the manifest's directory; empty for an entry that shares
  /// another's place and has no image of its own.
  std::string image;
  /// The lower index whose place, and picture, this entry shares, if any.
  std::optional<std::size_t> shares;
  /// Where export found the entry stored, when the manifest says.
  std::optional<std::uint32_t> offset;
};

/// A manifest as pack and import use it: the header and the entries in index order.
struct PackManifest {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  /// Header bytes 0-3 then 10-11; zeros when the manifest gives none.
  std::array<std::uint8_t, 6> pad{};
  /// The palette RGB images are read with: "grey" or a palette file in the directory.
  std::string palette = "grey";
  /// Whether "entry_count" was given; without it the entries are those of the array.
  bool counted = false;
  /// One element per entry of the file: "entry_count" of them, or the array's length.
  std::vector<PackManifestEntry> entries;
};

/// Reads a manifest from its text, keeping no JSON tree of all its entries; no value, with
/// `error` naming the key, the entry (`entry N`, its index) or the item (`item K`, its place
/// in the array) at fault, when it is not a manifest. A manifest may list only some entries.
std::optional<PackManifest> parse_pack_manifest(const std::string& text, std::string& error);

/// Reads the manifest file at `path`; no value, with `error` set, when it cannot.
std::optional<PackManifest> read_pack_manifest(const std::string& path, std::string& error);

/// What keeps the manifest from making a whole file: the first entry it does not list, or an
/// entry sharing the place of one it does not list; empty when it covers every entry.
std::string coverage_problem(const PackManifest& manifest);

/// The image that holds entry `index`'s picture: its own, or that of the entry whose place it
/// shares. For a manifest whose coverage_problem() is empty.
const std::string& picture_of(const PackManifest& manifest, std::size_t index);

}  // namespace vek_cli
