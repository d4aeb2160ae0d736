// Reading a file through a buffer, from its first bytes already taken to tell its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vek/io/file.h"

namespace image {

/// A file read from the front, one byte or a block at a time; works on pipes as on files.
class ByteInput {
 public:
  /// Reads `file` from its position; `already_read` are bytes taken from it before.
  ByteInput(vek::File& file, std::span<const std::uint8_t> already_read);

  /// The next byte, or -1 at the end of the file or when a read fails (see failed()).
  int next();
  /// The byte next() would give, without taking it.
  int peek();
  /// Copies up to `size` bytes; fewer only at the end of the file or on a failure.
  std::size_t read(std::uint8_t* out, std::size_t size);
  /// True when the system failed to read; errno is that failure's.
  bool failed() const { return failed_; }
  /// Bytes given so far.
  std::uint64_t consumed() const { return consumed_; }

 private:
  bool refill();

  vek::File& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;
  bool failed_ = false;
};

}  // namespace image
