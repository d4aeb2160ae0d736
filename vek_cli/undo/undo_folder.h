// Where the undos of a VEK file are kept and what they are called: one file a change, named by
// FILE's name and the time it was made, so that they sort oldest first and several VEK files
// can share a folder; and the bound on how many a file keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek_cli {

/// The folder of FILE's undos: `chosen` (--undo-dir) when given, else $VEK_UNDO_DIR when set,
/// else `.vek-undo` in FILE's folder.
std::string undo_folder(const std::string& file, const std::string& chosen);

/// The part of FILE's name its undos start with: its base name.
std::string undo_key(const std::string& file);

/// The name of an undo of `key` made at `micros` (microseconds since 1970, UTC), as
/// `KEY.20270102T221500.123456Z.vekpatch`.
std::string undo_name(const std::string& key, std::int64_t micros);

/// The time in the name of an undo of `key`; no value when `name` is not one.
std::optional<std::int64_t> undo_time(const std::string& name, const std::string& key);

/// One undo on disk.
struct UndoFile {
  std::string path;
  std::int64_t micros = 0;  ///< when it was made
  std::uint64_t size = 0;   ///< its bytes
};

/// The undos of `key` in `dir`, newest first; none when the folder does not exist. No value,
/// with errno set, when the folder cannot be read.
std::optional<std::vector<UndoFile>> list_undos(const std::string& dir, const std::string& key);

/// How many undos a VEK file keeps, and how many bytes they may hold together.
struct UndoBound {
  std::size_t count = 20;
  std::uint64_t bytes = std::uint64_t{64} << 20;
};

/// The bound of this run: the default, the bytes set smaller by the tests' hidden setting.
UndoBound undo_bound();

/// The undos (newest first) that go to keep within `bound`: the oldest beyond the count, and
/// the oldest until the rest hold no more than the bytes. The newest always stays.
std::vector<UndoFile> beyond_bound(const std::vector<UndoFile>& newest_first, UndoBound bound);

/// "1.2 KiB", "340 bytes": a size as the messages give it.
std::string size_words(std::uint64_t bytes);

/// The time of an undo as `vek undo --list` shows it: `2027-01-02 22:15:00.123456 UTC`.
std::string time_words(std::int64_t micros);

}  // namespace vek_cli
