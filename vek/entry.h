// Locating an entry: the header, the working block, the address table and the seek, in the
// order both tools take them.
#pragma once

#include <cstdint>

#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/working_block.h"

namespace vek {

/// How much of a fixed-size part of the file a read delivered.
enum class ReadStatus { complete, cut_short, failed };

/// The header of a VEK file, with zeros for any bytes the file did not hold.
struct HeaderRead {
  VekHeader header;
  ReadStatus status = ReadStatus::complete;
};

/// Reads the 12 header bytes from the start of a freshly opened VEK file.
HeaderRead read_header(File& vek);

/// Reads the address table, which follows the header, into the block's table area.
ReadStatus read_address_table(File& vek, std::uint16_t entry_count, WorkingBlock& block);

/// Positions the VEK file at the offset held in slot `index` of the table.
bool seek_entry(File& vek, const AddressTable& table, std::uint16_t index);

/// Why an entry could not be reached, in the order the checks are made.
enum class LocateStatus {
  found,
  no_memory,    ///< the working block could not be obtained
  read_failed,  ///< the system failed to read the file
  bad_format,   ///< the header or table is cut short, or the entry's offset is off the file
  no_entry,     ///< the index is not below the entry count
};

/// Where an entry lies.
struct EntryPlace {
  std::uint64_t offset = 0;
  /// The nearest other entry's offset beyond it; 0 when the entry is the last stored. The
  /// entry's room runs from `offset` to there; the entry stored last may grow the file.
  std::uint64_t next_offset = 0;
  /// The file's length when the entry was located: a file found shorter later was cut short
  /// under the run.
  std::uint64_t file_size = 0;

  /// Whether an encoding of `length` bytes stays within the entry's room.
  bool fits(std::uint64_t length) const {
    return next_offset == 0 || offset + length <= next_offset;
  }
  /// Bytes from the entry's offset to the next entry's; for an entry that is not stored last.
  std::uint64_t room() const { return next_offset - offset; }
};

/// After read_header: obtains the block, reads the table, checks the index and the entry's
/// offset, and seeks to the entry.
LocateStatus locate_entry(File& vek, const HeaderRead& head, std::uint16_t index,
                          WorkingBlock& block, EntryPlace& place);

}  // namespace vek
