// Byte buffers kept by each thread between the images it writes: a thread writing image after
// image reuses the same blocks instead of asking the system for memory for each one, and so
// never makes the calls (mmap, brk, madvise) that stop every other thread of the process.
#pragma once

#include <cstdint>
#include <vector>

namespace image {

/// A byte buffer lent by the calling thread's spares, empty but with the capacity it last had,
/// and given back to them when it goes. Borrow and drop it on the same thread.
class SpareBuffer {
 public:
  SpareBuffer();
  ~SpareBuffer();
  SpareBuffer(const SpareBuffer&) = delete;
  SpareBuffer& operator=(const SpareBuffer&) = delete;

  /// The buffer, to fill as any vector.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace image
