// Writing a file from many pieces in place, with one system call for many of them.
#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "vek/io/file.h"

namespace vek {

/// Appends pieces to a file at its position by gathered writes. Pieces given by address are
/// not copied: they must stay valid until flush(). The first failure sticks. Once a byte has
/// been written, a run that ends on vanished bytes says so (note_output_written()).
class GatheredWriter {
 public:
  explicit GatheredWriter(File& file) : file_(file) {}
  GatheredWriter(const GatheredWriter&) = delete;
  GatheredWriter& operator=(const GatheredWriter&) = delete;

  /// Appends `size` bytes at `bytes`, which must stay valid until flush().
  void append(const std::uint8_t* bytes, std::size_t size);
  /// Appends `size` zero bytes.
  void append_zeros(std::size_t size);
  /// Appends a copy of up to 4 bytes (the fields of a record).
  void append_small(const std::uint8_t* bytes, std::size_t size);
  /// Writes out every piece appended; false if any write has failed.
  bool flush();
  /// True once a write has failed.
  bool failed() const { return failed_; }
  /// True when the write failed because the bytes of a piece could not be read (EFAULT): a
  /// mapped input was cut short, a failure to read, not to write.
  bool input_vanished() const { return error_ == EFAULT; }
  /// True once any byte has reached the file.
  bool wrote_any() const { return wrote_any_; }

 private:
  static constexpr std::size_t MAX_PIECES = 1024;  // IOV_MAX on Linux
  static constexpr std::size_t SMALL_BYTES = 4 * MAX_PIECES;

  void add(const std::uint8_t* bytes, std::size_t size);

  File& file_;
  iovec pieces_[MAX_PIECES];
  std::size_t count_ = 0;
  std::uint8_t small_[SMALL_BYTES];
  std::size_t small_used_ = 0;
  bool failed_ = false;
  int error_ = 0;  // errno of the failed write
  bool wrote_any_ = false;
};

}  // namespace vek
