// Buffered sequential reading and writing of a File, in windows large enough for any record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vek/file.h"

namespace vek {

/// Window size of the tools' streams: a whole record or row (at most 65539 bytes) always fits,
/// and the window stays in the processor's cache.
inline constexpr std::size_t STREAM_WINDOW = 256 * 1024;

/// Reads a File forward from its current position.
class Reader {
 public:
  explicit Reader(File& file, std::size_t window = STREAM_WINDOW);

  /// Consumes the next `size` bytes (at most the window) and points at them; the bytes stay
  /// valid until the next call. Null when the file ends first or a read fails.
  const std::uint8_t* take(std::size_t size);
  /// True once a read has failed, as opposed to the file having ended.
  bool failed() const { return failed_; }

 private:
  File& file_;
  std::size_t window_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last byte read
  bool at_end_ = false;
  bool failed_ = false;
};

/// Writes a File forward from its current position. The first failure sticks: later bytes are
/// dropped and flush() reports it.
class Writer {
 public:
  explicit Writer(File& file, std::size_t window = STREAM_WINDOW);

  /// Appends `size` bytes.
  void append(const std::uint8_t* bytes, std::size_t size);
  /// Appends `size` zero bytes.
  void append_zeros(std::size_t size);
  /// Writes out what is buffered; false if any write has failed.
  bool flush();
  /// True once a write has failed.
  bool failed() const { return failed_; }

 private:
  File& file_;
  std::size_t window_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace vek
