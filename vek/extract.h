// Taking an entry out: its records decoded, row by row, into a RAW file.
#pragma once

#include <cstdint>

#include "vek/file.h"
#include "vek/format.h"

namespace vek {

/// How an extraction ended.
enum class ExtractStatus { done, bad_format, read_failed, write_failed };

/// Decodes the `height` records that start at the VEK file's position and writes their rows to
/// the RAW file. `zeros` holds `width` zero bytes. On a bad record the RAW file keeps what was
/// decoded before it.
ExtractStatus extract_entry(File& vek, File& raw, const VekHeader& header,
                            const std::uint8_t* zeros);

}  // namespace vek
