#include "image/deflate.h"

#include <libdeflate.h>

namespace image {

namespace {

// Level 1 is faster still on sprites (2.6 times zlib's), but makes pixel art 11 % larger than
// zlib's level 1 did; level 5 is the fastest that makes no file larger on either kind.
constexpr int LEVEL = 5;

// Each thread's compressor, made for its first image and kept for the next: its tables are the
// largest block an image needs, and a thread that asks for it once asks the system once.
class ThreadCompressor {
 public:
  ThreadCompressor() = default;
  ~ThreadCompressor() {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  }
  ThreadCompressor(const ThreadCompressor&) = delete;
  ThreadCompressor& operator=(const ThreadCompressor&) = delete;

  /// The compressor, or null when there is no memory for it.
  libdeflate_compressor* get() {
    if (compressor_ == nullptr) compressor_ = libdeflate_alloc_compressor(LEVEL);
    return compressor_;
  }

 private:
  libdeflate_compressor* compressor_ = nullptr;
};

thread_local ThreadCompressor thread_compressor;

}  // namespace

bool deflate_whole(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  libdeflate_compressor* const compressor = thread_compressor.get();
  if (compressor == nullptr) return false;
  out.resize(libdeflate_zlib_compress_bound(compressor, size));
  // Never 0: the bound is room for any input.
  out.resize(libdeflate_zlib_compress(compressor, data, size, out.data(), out.size()));
  return true;
}

}  // namespace image
