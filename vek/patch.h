// Putting an image back: a RAW file encoded, row by row, over an entry.
#pragma once

#include <cstdint>

#include "vek/codec.h"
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

/// The records measured for an image's first rows, kept so that writing them need not scan
/// those rows again. Its size is fixed (64 KiB), whatever the image.
class RowSpans {
 public:
  static constexpr std::uint32_t CAPACITY = 16384;

  /// Keeps the record of row `y`, if it is among the first CAPACITY rows.
  void remember(std::uint32_t y, const RowRecord& record);
  /// Gives the record of row `y`, whose bytes are at `row`, if it was kept.
  bool recall(std::uint32_t y, const std::uint8_t* row, RowRecord& record) const;

 private:
  std::uint16_t lead_[CAPACITY];
  std::uint16_t run_length_[CAPACITY];
  std::uint32_t kept_ = 0;  // rows 0 to kept_ - 1 are known
};

/// Measures the canonical encoding of the image at the RAW file's start, in bytes, and keeps
/// the records of its first rows in `spans`.
EncodeStatus measure_encoding(File& raw, const RawImage& image, std::uint64_t& length,
                              RowSpans& spans);

/// Encodes the image at the RAW file's start into the VEK file at its position, taking the
/// records of the rows `spans` holds from there.
EncodeStatus encode_entry(File& raw, File& vek, const RawImage& image, const RowSpans& spans);

}  // namespace vek
