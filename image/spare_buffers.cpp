#include "image/spare_buffers.h"

#include <utility>

namespace image {

namespace {

// A thread seldom holds more than a few at once (an image's rows and its file's buffer); more
// than this many given back are freed.
constexpr std::size_t KEPT = 4;

// Freed with the thread.
thread_local std::vector<std::vector<std::uint8_t>> spares;

}  // namespace

SpareBuffer::SpareBuffer() {
  if (!spares.empty()) {
    bytes_ = std::move(spares.back());
    spares.pop_back();
  }
  bytes_.clear();
}

SpareBuffer::~SpareBuffer() {
  if (spares.size() < KEPT && bytes_.capacity() != 0) {
    try {
      spares.push_back(std::move(bytes_));
    } catch (...) {  // NOLINT(bugprone-empty-catch): with no room for the list, it is freed
    }
  }
}

}  // namespace image
