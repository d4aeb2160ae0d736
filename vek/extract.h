// Taking an entry out: its records decoded, row by row, into a RAW file.
#pragma once

#include <cstdint>

#include "vek/entry.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// How an extraction ended.
enum class ExtractStatus { done, bad_format, read_failed, write_failed };

/// Decodes the `height` records that start at the entry's offset and writes their rows to the
/// RAW file from its position. On a bad record the RAW file keeps what was decoded before it.
ExtractStatus extract_entry(File& vek, const EntryPlace& place, File& raw, const VekHeader& header);

}  // namespace vek
