// The checksum of an entry's stored encoding: 64-bit FNV-1a over its records' bytes, in order.
// Small, defined in a line and the same on every machine, so a folder written on one reads on
// another; it tells a change apart, it is no defence against someone forging one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vek/codec.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// 64-bit FNV-1a, taken a record at a time.
class EncodingChecksum {
 public:
  /// Adds `size` bytes.
  void add(const std::uint8_t* bytes, std::size_t size);
  /// Adds a record's bytes as they are stored: its fields, then its run.
  void add_record(const RowRecord& record);
  /// The checksum of the bytes added so far.
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

/// The checksum of the canonical encoding of the RAW image `pixels` (`image`'s size).
std::uint64_t encoding_checksum(const std::uint8_t* pixels, const RawImage& image);

/// The checksum of the `image.height` records `file` holds from `offset` (the file being
/// `file_size` long); no value when they do not decode as rows of `image.width` bytes or the file
/// cannot be read (errno is set then).
std::optional<std::uint64_t> stored_checksum(File& file, std::uint64_t file_size,
                                             const RawImage& image, std::uint64_t offset);

}  // namespace vek
