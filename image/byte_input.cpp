/*
 * Serves a file's bytes through one buffer, whose unread part lies between at_ and end_. Bytes
 * taken from the file earlier are loaded first, so they come out before anything new is read.
 * refill() overwrites the whole buffer, so it may run only when that part is empty.
 */
#include "image/byte_input.h"

#include <algorithm>
#include <cstring>

namespace image {

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;

}  // namespace

ByteInput::ByteInput(vek::File& file, std::span<const std::uint8_t> already_read)
    : file_(file), buffer_(std::max(BUFFER_SIZE, already_read.size())) {
  std::copy(already_read.begin(), already_read.end(), buffer_.begin());
  end_ = already_read.size();
}

bool ByteInput::refill() {
  // A failure is final: later calls do not touch the file again.
  if (failed_) return false;
  const std::optional<std::size_t> got = file_.read(buffer_.data(), buffer_.size());
  if (!got) {
    failed_ = true;
    return false;
  }
  at_ = 0;
  end_ = *got;
  return end_ > 0;
}

int ByteInput::peek() {
  if (at_ == end_ && !refill()) return -1;
  return buffer_[at_];
}

int ByteInput::next() {
  const int byte = peek();
  if (byte >= 0) {
    ++at_;
    ++consumed_;
  }
  return byte;
}

std::size_t ByteInput::read(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (at_ == end_ && !refill()) break;
    const std::size_t part = std::min(size - done, end_ - at_);
    std::memcpy(out + done, buffer_.data() + at_, part);
    at_ += part;
    done += part;
  }
  // Bytes copied before an end or failure still count as consumed.
  consumed_ += done;
  return done;
}

}  // namespace image
