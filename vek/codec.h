// The row codec: a row of `width` bytes to its record, and a record back to its row. It works
// on bytes in memory and owns nothing; the callers move the bytes to and from files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vek/format.h"

namespace vek {

/// A row as stored: `lead` zero bytes, `run_length` bytes from `run_bytes`, zeros to the width;
/// or, when `lead` is EMPTY_ROW_MARKER, a row of zero bytes only.
struct RowRecord {
  std::uint16_t lead = EMPTY_ROW_MARKER;
  std::uint16_t run_length = 0;
  const std::uint8_t* run_bytes = nullptr;
};

/// Longest record a row can have: both fields and a run of the widest row.
inline constexpr std::size_t MAX_RECORD_SIZE = 4 + 65535;

/// Bytes that a record takes in a file: 2 for the marker, else 4 + `run_length`.
inline std::size_t record_size(const RowRecord& record) {
  return record.lead == EMPTY_ROW_MARKER ? 2 : 4 + std::size_t{record.run_length};
}

/// The canonical record of a row: the marker for a row of zeros, else the stretch from its first
/// to its last non-zero byte. Reads only the `width` bytes of the row.
RowRecord encode_row(const std::uint8_t* row, std::uint16_t width);

/// Stores a record's fields (`lead`, then `run_length` unless it is the marker) at `out`, which
/// has room for 4 bytes, and gives how many were stored.
std::size_t store_fields(const RowRecord& record, std::uint8_t* out);

/// How reading a record ended.
enum class DecodeStatus {
  row,         ///< a row of exactly `width` bytes
  bad_format,  ///< a record that does not describe a row of `width` bytes
  incomplete,  ///< the bytes end inside the record
};

/// One record read from memory.
struct RowDecode {
  DecodeStatus status = DecodeStatus::incomplete;
  RowRecord record;            ///< for `row`: the record read
  std::size_t size = 0;        ///< for `row`: the bytes it took
  std::size_t zeros_left = 0;  ///< otherwise: the lead zeros a failed row leaves behind
};

/// Reads the record at `bytes`, of which `available` may be read. A record whose run is at
/// fault is refused once its `lead` is known, so it leaves `lead` zeros behind; one whose lead
/// is already past the width leaves nothing.
RowDecode decode_row(const std::uint8_t* bytes, std::size_t available, std::uint16_t width);

/// Zero bytes after the run of a decoded record, up to the width.
inline std::size_t tail_length(const RowRecord& record, std::uint16_t width) {
  return record.lead == EMPTY_ROW_MARKER ? width
                                         : std::size_t{width} - record.lead - record.run_length;
}

}  // namespace vek
