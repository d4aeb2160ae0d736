// A patch: the entries of a VEK file whose pictures changed, each with a checksum of the
// picture it replaces and its new picture's encoding, compressed, in a file of its own that
// another program can read (doc/PATCH.md). Nothing of a patch is used before all of it is
// checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"

namespace vek_cli {

/// The first 8 bytes of every patch: a byte no text starts with, the name, and the CR LF, ^Z,
/// LF that show a transfer which changed line ends (as PNG's do).
inline constexpr std::string_view PATCH_SIGNATURE{"\x89VKP\r\n\x1a\n", 8};

/// The version of the layout this program writes and reads.
inline constexpr std::uint16_t PATCH_VERSION = 2;

/// Bytes before the first entry's record: signature, version, the file's size, its header's
/// checksum, the count of entries, a reserved word and the patch's length.
inline constexpr std::size_t PATCH_HEAD_SIZE = 40;

/// Bytes of each entry's record after its first field (the index's gap and the flag, 1 to 3
/// bytes): the base's checksum and the new picture's short one.
inline constexpr std::size_t PATCH_RECORD_CHECKSUMS_SIZE = 12;

/// Bytes of the checksum that ends the patch.
inline constexpr std::size_t PATCH_TRAILER_SIZE = 8;

/// One changed entry.
struct PatchEntry {
  std::uint16_t index = 0;
  /// XXH3-64 of the pixels (width × height bytes) of the picture the patch replaces.
  std::uint64_t base_checksum = 0;
  /// The low 32 bits of XXH3-64 of the pixels of the new picture (`new_picture_checksum`).
  std::uint32_t new_checksum = 0;
  /// Bytes of the new picture's encoding, as entries are stored (the frame's content size).
  std::uint32_t encoded_length = 0;
  /// The frame was compressed with the canonical encoding of the base's picture as its
  /// reference (zstd's prefix), so that it holds only what changed; it is taken back only
  /// where the base's picture is.
  bool from_base = false;
  /// That encoding as one zstd frame without its magic number.
  std::vector<std::uint8_t> compressed;
};

/// A whole patch, in memory.
struct Patch {
  std::uint16_t version = PATCH_VERSION;
  /// The width, height and entry count of the files it is made for.
  vek::VekHeader header;
  /// XXH3-64 of the 12 header bytes of the file it was made against.
  std::uint64_t header_checksum = 0;
  /// The changed entries, by increasing index, each at most once.
  std::vector<PatchEntry> entries;
};

/// The bytes of `patch` as a file holds them.
std::vector<std::uint8_t> encode_patch(const Patch& patch);

/// A patch taken from bytes, or why it is refused.
struct PatchRead {
  bool ok = false;
  Patch patch;
  /// When not ok: what is wrong (`cut short: 120 of 4096 bytes`), to follow the file's name.
  std::string refusal;
};

/// Checks the whole of `bytes` (signature, version, length, the patch's own checksum, then
/// every record and frame against the file's size and the bytes that follow) and only then
/// takes the patch out of them.
PatchRead decode_patch(std::span<const std::uint8_t> bytes);

/// Reads and checks the patch file at `path`; a failure to read says so in `refusal`
/// (`cannot read: ...`).
PatchRead read_patch(const std::string& path);

/// Whether `file` starts with the patch signature.
bool starts_as_patch(const vek::File& file);

/// Writes `patch` to `path`: under a temporary name beside it, flushed, then renamed over it,
/// so that `path` is always the old file or the whole new patch. Gives the failure in words
/// (`cannot write: ...`), or nothing when it is written.
std::string write_patch(const Patch& patch, const std::string& path);

}  // namespace vek_cli
