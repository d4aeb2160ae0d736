// Looking inside a whole VEK file: the header, the table, and every entry's records walked as
// grab_vek decodes them, with what poke_vek would write instead and how the entries lie.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek/entry.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// The header and the table of a file, and the file's length.
struct Layout {
  VekHeader header;
  /// Header bytes 0-3 then 10-11, which the format leaves alone.
  HeaderPad pad{};
  std::uint64_t file_size = 0;
  /// Slot i: the offset of entry i.
  std::vector<std::uint32_t> offsets;
};

/// How reading the header and the table ended.
enum class LayoutStatus { ok, broken, read_failed };

/// The layout of a file, or why it has none.
struct LayoutRead {
  LayoutStatus status = LayoutStatus::broken;
  Layout layout;
  /// For `broken`: what is wrong, in words.
  std::string problem;
};

/// Reads the header and the table of a file opened for reading.
LayoutRead read_layout(File& file);

/// The state of one entry.
struct EntryReport {
  std::uint32_t offset = 0;
  /// Every record is what poke_vek writes for its row. (Beside the offset: one report an entry,
  /// up to 65535 of them, is 8 bytes smaller.)
  bool canonical = false;
  /// Bytes of its records; none when it is broken.
  std::optional<std::uint64_t> stored;
  /// Bytes up to the nearest greater offset in the table; none for the entry stored last.
  std::optional<std::uint64_t> room;
  /// The entries stored at this offset: an index into FileSurvey::groups.
  std::size_t group = 0;
  /// Why it cannot be taken out (`row 3: cut short at the end of the file`); empty when it can.
  std::string problem;
};

/// A whole file looked through.
struct FileSurvey {
  std::vector<EntryReport> entries;
  /// The entries of each offset named in the table, in index order; an entry's group is kept
  /// once, not a list in every entry, so a file whose slots all name one offset stays small.
  std::vector<std::vector<std::uint16_t>> groups;
  /// For each group, the entries of other offsets whose records share bytes with the group's
  /// (the records that decode), in index order: a write in place to either would change the
  /// other.
  std::vector<std::vector<std::uint16_t>> overlaps;
  /// Bytes after the table that no entry's records cover (a broken entry covers the records
  /// before its broken one).
  std::uint64_t unused_bytes = 0;
  /// Laid out as `vek pack` writes: every entry canonical, those not sharing an offset with a
  /// lower index stored in index order one right after another from the end of the table, and
  /// nothing after the last.
  bool compact = false;
};

/// Walks every entry of the file; no value when the system fails to read it.
std::optional<FileSurvey> survey_entries(File& file, const Layout& layout);

/// The other entries stored at entry `index`'s offset, in index order.
std::vector<std::uint16_t> shares_of(const FileSurvey& survey, std::uint16_t index);

/// The entries stored elsewhere whose records share bytes with entry `index`'s, in index order.
const std::vector<std::uint16_t>& overlaps_of(const FileSurvey& survey, std::uint16_t index);

/// Where entry `index` lies in a file of this layout: its offset, the nearest greater offset of
/// the table (0 when none), and the file's length.
EntryPlace place_of(const Layout& layout, std::uint16_t index);

/// Why entry `index` cannot be taken out of a file of this layout by its offset alone
/// (inside the header or table, past the end); empty when its records can be walked.
std::string offset_problem(const Layout& layout, std::uint16_t index);

}  // namespace vek
