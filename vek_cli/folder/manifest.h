// DIR/vek.json, the manifest of a project folder: written by vek export and unsheet, read by
// vek pack, import and export (which adds entries to it), as the one type here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek_cli {

/// One entry of a manifest, at its index.
struct ManifestEntry {
  /// Whether the manifest lists this entry at all (a partial export lists some).
  bool listed = false;
  /// The image file, relative to the manifest's directory; empty for an entry that shares
  /// another's place and has no image of its own.
  std::string image;
  /// The lower index whose place, and picture, this entry shares, if any.
  std::optional<std::uint16_t> shares;
  /// Where the entry is stored, when known.
  std::optional<std::uint32_t> offset;
  /// The checksum of its stored records (vek/checksum.h) when it was exported, when known.
  std::optional<std::uint64_t> checksum;
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

/// What a manifest says of the file as a whole.
struct ManifestHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  /// Header bytes 0-3 then 10-11; zeros when the manifest gives none.
  std::array<std::uint8_t, 6> pad{};
  /// The palette RGB images are read with: "grey" or a palette file in the directory.
  std::string palette = "grey";
  /// Whether the manifest names its palette; one written by hand may not, and then the palette
  /// rule looks beside the VEK file.
  bool palette_recorded = false;
};

/// A manifest: the header and the entries in index order.
struct Manifest : ManifestHeader {
  /// Whether "entry_count" was given; without it the entries are those of the array.
  bool counted = false;
  /// One element per entry of the file: "entry_count" of them, or the array's length.
  std::vector<ManifestEntry> entries;
};

/// Reads a manifest from its text, keeping no JSON tree: an unknown key is skipped unbuilt, and
/// the entries stop at the most a file can hold; no value, with `error` naming the key, the
/// entry (`entry N`, its index) or the item (`item K`, its place in the array) at fault, when it
/// is not a manifest or is longer than 16 MiB. A manifest may list only some entries.
std::optional<Manifest> parse_manifest(const std::string& text, std::string& error);

/// Reads the manifest file at `path` as parse_manifest() reads text: a regular file inside its
/// directory, as the pictures of a folder are (folder_path_problem()), of 16 MiB at most,
/// refused before it is parsed; no value, with `error` set, when it cannot.
std::optional<Manifest> read_manifest(const std::string& path, std::string& error);

/// The entries a manifest does not list (`entries 0, 3-11 are missing; …`), which a whole
/// file needs; empty when it lists every entry.
std::string missing_entries(const Manifest& manifest);

/// The first listed entry without an image that shares the place of an entry not listed, whose
/// picture it would need; empty when there is none.
std::string sharing_problem(const Manifest& manifest);

/// The image that holds entry `index`'s picture: its own, or that of the entry whose place it
/// shares. For a listed entry of a manifest whose sharing_problem() is empty.
const std::string& picture_of(const Manifest& manifest, std::size_t index);

/// Entry `index` of a manifest being written; not `listed` for an entry it leaves out.
using ManifestEntryAt = std::function<ManifestEntry(std::uint16_t index)>;

/// Writes `dir`/vek.json, a line an entry, without building it whole in memory: `width`,
/// `height`, `entry_count`, `pad`, `palette` (a file in `dir`, or grey), and `entries` (in
/// index order), each with `index` and the `offset`, `image`, `shares` and `checksum` it has:
/// `entry(i)` gives entry i, for each i below `entry_count` in turn, so that no list of them all is
/// kept. Gives the error, naming the file, or nothing when it is written.
std::string write_manifest(const std::string& dir, const ManifestHeader& header,
                           std::uint16_t entry_count, const ManifestEntryAt& entry);

/// The same for a manifest held whole.
std::string write_manifest(const std::string& dir, const Manifest& manifest);

/// The palette file of a manifest read from `dir`, as load_palette takes it: "grey" or the file
/// in `dir`.
std::string palette_file(const std::string& dir, const ManifestHeader& header);

/// The palette recorded in `dir`/vek.json, as load_palette takes it: "grey", or the file named,
/// which must be a regular file inside `dir`. No value with `error` empty when `dir` holds no
/// vek.json or it names no palette; no value with `error` set (naming the file) when it cannot
/// be read, its "palette" is not a string or leads out of `dir`.
std::optional<std::string> recorded_palette(const std::string& dir, std::string& error);

}  // namespace vek_cli
