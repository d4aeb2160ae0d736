// Growing a file ahead of a write, and taking the growth back should the write fail.
#pragma once

#include <cstdint>
#include <optional>

#include "vek/io/file.h"

namespace vek {

/// The room a write needs, taken in a file before the write: unless the write is kept, the
/// file goes back to its old length when the Reservation goes, and also when the run ends on
/// bytes that vanished under a mapping.
class Reservation {
 public:
  /// A reservation in `file`, which must outlive it.
  explicit Reservation(File& file) : file_(file) {}
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  ~Reservation();

  /// Makes sure the file can be written up to `length` bytes, growing it and taking the disk
  /// space if need be; false when that cannot be done, the file keeping its length.
  bool take(std::uint64_t length);
  /// The write is complete: the file keeps its new length.
  void keep();

 private:
  File& file_;
  std::optional<std::uint64_t> old_length_;  // set while a growth may have to be taken back
};

}  // namespace vek
