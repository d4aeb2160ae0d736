// Putting an image back: a RAW file encoded, row by row, over an entry.
#pragma once

#include <cstdint>

#include "vek/file.h"
#include "vek/format.h"

namespace vek {

/// How reading and encoding a RAW image ended.
enum class EncodeStatus {
  done,
  short_image,   ///< the RAW file ends before `width` × `height` bytes
  read_failed,   ///< the system failed to read the RAW file (or to keep a copy of it)
  write_failed,  ///< the system failed to write the VEK file
};

/// Makes the RAW file one that can be read twice from its start: a pipe or a device is first
/// copied, up to `size` bytes, into a scratch file that takes its place.
EncodeStatus make_rereadable(File& raw, std::uint64_t size);

/// Measures the canonical encoding of the image at the RAW file's start, in bytes.
EncodeStatus measure_encoding(File& raw, const RawImage& image, std::uint64_t& length);

/// Encodes the image at the RAW file's start into the VEK file at its position.
EncodeStatus encode_entry(File& raw, File& vek, const RawImage& image);

}  // namespace vek
