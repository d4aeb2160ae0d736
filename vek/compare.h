// Comparing stored bytes: an encoding with what a file holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// Whether the `length` bytes of `a` from `a_at` are those of `b` from `b_at`; false when
/// either ends before; no value when either cannot be read.
std::optional<bool> same_bytes(const File& a, std::uint64_t a_at, const File& b, std::uint64_t b_at,
                               std::uint64_t length);

/// The canonical encoding of an image, made a row at a time as its rows come, compared with the
/// bytes a file holds from an offset: same_bytes() for an encoding that is never written out.
/// The file is read a buffer at a time, never past the longest encoding the image can have:
/// memory stays that buffer whatever the image's size, and only what small images read of it
/// is ever touched.
class EncodingMatch {
 public:
  EncodingMatch();

  /// Starts again, on the encoding of an image of the size of `image` that `file` holds from
  /// `offset`; the file must outlive the comparison.
  void start(const File& file, std::uint64_t offset, const RawImage& image);
  /// Adds the encoding of the next row; false from the first row whose record is not what the
  /// file holds next (or whose bytes cannot be read: see read_failed()).
  bool add_row(const std::uint8_t* row);
  /// Whether every row added so far encodes to the bytes the file holds.
  bool same() const { return same_; }
  /// True when the file could not be read; errno is that failure's.
  bool read_failed() const { return read_failed_; }
  /// Rows added while the encoding was still the same.
  std::uint32_t rows_same() const { return rows_same_; }

 private:
  // Whether the next `size` bytes of the file are those at `bytes`; reads on when needed.
  bool next_bytes_are(const std::uint8_t* bytes, std::size_t size);

  const File* file_ = nullptr;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t at_ = 0;          // file offset of the next byte to compare
  std::uint64_t end_ = 0;         // where the longest encoding would end
  std::uint64_t shown_from_ = 0;  // the buffer holds bytes [shown_from_, shown_to_)
  std::uint64_t shown_to_ = 0;
  std::uint16_t width_ = 0;
  std::uint32_t rows_same_ = 0;
  bool same_ = true;
  bool read_failed_ = false;
};

}  // namespace vek
