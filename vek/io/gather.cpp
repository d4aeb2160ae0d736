#include "vek/io/gather.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vek/io/io_hook.h"
#include "vek/io/vanished.h"

namespace vek {

namespace {

// The source of every zero byte written: only the pages actually used are ever touched.
constexpr std::size_t ZERO_BLOCK = 64 * 1024;
const std::uint8_t zero_block[ZERO_BLOCK] = {};

bool is_zeros(const iovec& piece) {
  const auto at = reinterpret_cast<std::uintptr_t>(piece.iov_base);
  const auto block = reinterpret_cast<std::uintptr_t>(zero_block);
  return at >= block && at < block + ZERO_BLOCK;
}

}  // namespace

void GatheredWriter::add(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || failed_) return;
  if (count_ == MAX_PIECES && !flush()) return;
  pieces_[count_++] = {const_cast<std::uint8_t*>(bytes), size};
}

void GatheredWriter::append(const std::uint8_t* bytes, std::size_t size) {
  add(bytes, size);
}

void GatheredWriter::append_zeros(std::size_t size) {
  // The tail of one row and the lead of the next become one piece where they can.
  if (count_ > 0 && is_zeros(pieces_[count_ - 1])) {
    iovec& last = pieces_[count_ - 1];
    const std::size_t more = std::min(size, ZERO_BLOCK - last.iov_len);
    last.iov_len += more;
    size -= more;
  }
  while (size > 0) {
    const std::size_t part = std::min(size, ZERO_BLOCK);
    add(zero_block, part);
    size -= part;
  }
}

void GatheredWriter::append_small(const std::uint8_t* bytes, std::size_t size) {
  // Room is made before the copy: a flush empties the store the copy would lie in.
  if ((small_used_ + size > SMALL_BYTES || count_ == MAX_PIECES) && !flush()) return;
  if (failed_) return;
  std::uint8_t* copy = small_ + small_used_;
  std::memcpy(copy, bytes, size);
  small_used_ += size;
  // Fields that follow fields are stored next to them: one piece.
  if (count_ > 0 &&
      static_cast<std::uint8_t*>(pieces_[count_ - 1].iov_base) + pieces_[count_ - 1].iov_len ==
          copy) {
    pieces_[count_ - 1].iov_len += size;
    return;
  }
  add(copy, size);
}

bool GatheredWriter::flush() {
  if (count_ > 0) reach(IoPoint::before_gathered_write);
  if (count_ > 0 && !failed_ && step_fails(IoStep::write)) {
    failed_ = true;
    error_ = errno;
  }
  iovec* next = pieces_;
  std::size_t left = count_;
  while (left > 0 && !failed_) {
    const ssize_t put = ::writev(file_.descriptor(), next, static_cast<int>(left));
    if (put <= 0) {
      failed_ = put == 0 || errno != EINTR;
      error_ = put == 0 ? 0 : errno;
      continue;
    }
    if (!wrote_any_) {
      wrote_any_ = true;
      note_output_written();
    }
    // A short write: skip the pieces written whole, trim the one written in part.
    std::size_t done = static_cast<std::size_t>(put);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  count_ = 0;
  small_used_ = 0;
  return !failed_;
}

}  // namespace vek
