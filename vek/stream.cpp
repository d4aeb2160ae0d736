/*
 * Streams a File through one fixed buffer in each direction. Reader hands out pointers into its
 * buffer and reads only when a take needs more than is left. Writer gathers bytes until the buffer
 * is full and more arrive, or until flush().
 */
#include "vek/stream.h"

#include <algorithm>
#include <cstring>

namespace vek {

Reader::Reader(File& file, std::size_t window)
    : file_(file), window_(window), buffer_(new std::uint8_t[window]) {}

const std::uint8_t* Reader::take(std::size_t size) {
  if (end_ - begin_ < size) {
    if (size > window_ || failed_) return nullptr;
    // Moving the unconsumed bytes to the front makes room for `size`, and overwrites what an
    // earlier take pointed at.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < size && !at_end_) {
      const std::optional<std::size_t> got = file_.read(buffer_.get() + end_, window_ - end_);
      if (!got) {
        failed_ = true;
        return nullptr;
      }
      // A read shorter than asked counts as the end of the file.
      at_end_ = *got < window_ - end_;
      end_ += *got;
    }
    if (end_ < size) return nullptr;
  }
  const std::uint8_t* bytes = buffer_.get() + begin_;
  begin_ += size;
  return bytes;
}

Writer::Writer(File& file, std::size_t window)
    : file_(file), window_(window), buffer_(new std::uint8_t[window]) {}

void Writer::append(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == window_ && !flush()) return;
    const std::size_t part = std::min(size, window_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, part);
    used_ += part;
    bytes += part;
    size -= part;
  }
}

void Writer::append_zeros(std::size_t size) {
  while (size > 0) {
    if (used_ == window_ && !flush()) return;
    const std::size_t part = std::min(size, window_ - used_);
    std::memset(buffer_.get() + used_, 0, part);
    used_ += part;
    size -= part;
  }
}

bool Writer::flush() {
  // After a failure the buffer is emptied without being written.
  if (!failed_ && used_ > 0) failed_ = !file_.write(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

}  // namespace vek
