// The row codec: a row of `width` bytes to its record, and a record back to its row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vek/format.h"
#include "vek/stream.h"

namespace vek {

/// A row as stored: `lead` zero bytes, `run_length` bytes from `run_bytes`, zeros to the width;
/// or, when `lead` is EMPTY_ROW_MARKER, a row of zero bytes only.
struct RowRecord {
  std::uint16_t lead = EMPTY_ROW_MARKER;
  std::uint16_t run_length = 0;
  const std::uint8_t* run_bytes = nullptr;
};

/// The canonical record of a row: the marker for a row of zeros, else the stretch from its first
/// to its last non-zero byte. Reads only the `width` bytes of the row.
RowRecord canonical_record(const std::uint8_t* row, std::uint16_t width);

/// Bytes that a record takes in a file: 2 for the marker, else 4 + `run_length`.
inline std::size_t record_size(const RowRecord& record) {
  return record.lead == EMPTY_ROW_MARKER ? 2 : 4 + std::size_t{record.run_length};
}

/// Appends the canonical record of a row to `vek` and gives its size in bytes.
std::size_t encode_row(const std::uint8_t* row, std::uint16_t width, Writer& vek);

/// How reading a record ended.
enum class DecodeStatus {
  appended,     ///< the row's `width` bytes were appended
  bad_format,   ///< the record does not describe a row of `width` bytes, or the file ends in it
  read_failed,  ///< the system failed to read the file
};

/// Reads one record from `vek` and appends its row to `raw`. `zeros` holds `width` zero bytes.
/// A record that fails leaves behind the rows before it and, when only its run is at fault,
/// its `lead` zero bytes.
DecodeStatus decode_row(Reader& vek, Writer& raw, std::uint16_t width, const std::uint8_t* zeros);

}  // namespace vek
