/*
 * Rows reach the output by one of two paths. Those that come in order go through append_row, which
 * resolves each one and hands it to the sink or gathers it in a buffer for the RAW file.
 * Interlaced passes call start_placing once, then place for each piece, and their rows are
 * resolved only in finish, when they are whole and can be walked from the top beside the entry's
 * rows. Both paths end with finish, without which buffered bytes would stay unwritten.
 */
#include "image/decoded_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace image {

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;

}  // namespace

DecodedRows::DecodedRows(ImageOutput out, std::uint32_t width, std::uint32_t height,
                         Resolving resolving)
    : out_(out), width_(width), height_(height), resolving_(resolving) {
  if (out_.raw != nullptr) buffer_.reserve(BUFFER_SIZE);
  // Clearing the rule makes resolved() hand rows back uncopied and lets finish() skip its in-place
  // pass.
  if (resolving_.repeats == nullptr || !resolving_.repeats->any()) {
    resolving_ = {};
    return;
  }
  resolved_.resize(width_);
  if (resolving_.current != nullptr) {
    current_row_.resize(width_);
    current_known_ = true;
  }
}

// Takes the entry's next row while those are known, so it must run once per row, in order from the
// top. The result may point into resolved_, which the next call overwrites.
const std::uint8_t* DecodedRows::resolved(const std::uint8_t* row) {
  if (resolving_.repeats == nullptr) return row;
  std::memcpy(resolved_.data(), row, width_);
  // Once the entry's rows are not known, they stay unknown.
  current_known_ = current_known_ && resolving_.current->next_row(current_row_.data());
  resolving_.repeats->resolve(resolved_.data(), current_known_ ? current_row_.data() : nullptr,
                              width_, resolving_.keeps_blank);
  return resolved_.data();
}

bool DecodedRows::append_row(const std::uint8_t* given) {
  const std::uint8_t* row = resolved(given);
  if (out_.sink != nullptr) return out_.sink->take_row(row);
  std::uint32_t left = width_;
  while (left > 0) {
    // With an empty buffer and a width of 100000, 65536 bytes go in, the flush writes them and the
    // other 34464 follow. A buffer that is exactly full waits for the next byte or for finish().
    if (buffer_.size() == BUFFER_SIZE && !flush()) return false;
    const std::size_t part = std::min<std::size_t>(left, BUFFER_SIZE - buffer_.size());
    buffer_.insert(buffer_.end(), row, row + part);
    row += part;
    left -= static_cast<std::uint32_t>(part);
  }
  return true;
}

bool DecodedRows::flush() {
  if (out_.raw == nullptr) return true;
  const bool ok = out_.raw->write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool DecodedRows::start_placing() {
  // Placing pixels reads back the rows placed before: the output must be open for reading too.
  vek::File* const raw = out_.raw;
  const int mode = raw != nullptr ? ::fcntl(raw->descriptor(), F_GETFL) : -1;
  const off_t here = raw != nullptr ? ::lseek(raw->descriptor(), 0, SEEK_CUR) : -1;
  // A pipe has no offset, so here is -1 and the scratch file is used, as it is for a sink without
  // a RAW file.
  if (raw != nullptr && raw->is_regular() && here >= 0 && mode >= 0 &&
      (mode & O_ACCMODE) == O_RDWR) {
    placed_ = raw;
    placed_base_ = static_cast<std::uint64_t>(here);
  } else {
    scratch_ = vek::File::open_scratch();
    if (!scratch_.is_open()) return false;
    placed_ = &scratch_;
    placed_base_ = 0;
  }
  row_.resize(width_);
  return true;
}

bool DecodedRows::place(std::uint32_t y, std::uint32_t x, std::uint32_t step,
                        const std::uint8_t* pixels, std::uint32_t count, bool first_on_row) {
  const std::uint64_t at = placed_base_ + std::uint64_t{y} * width_;
  if (first_on_row) {
    std::fill(row_.begin(), row_.end(), 0);
  } else if (!placed_->read_at(row_.data(), row_.size(), at)) {
    return false;
  }
  // With x 4, step 8 and count 2 this sets columns 4 and 12; the last column must lie below
  // width_.
  for (std::uint32_t i = 0; i < count; ++i) row_[x + std::size_t{i} * step] = pixels[i];
  return placed_->write_at(row_.data(), row_.size(), at);
}

bool DecodedRows::finish() {
  if (placed_ == nullptr) return flush();
  const std::uint64_t size = std::uint64_t{width_} * height_;
  if (!scratch_.is_open()) {
    // Placed in the RAW file itself: resolved there, in order, once every pass is in.
    for (std::uint32_t y = 0; resolving_.repeats != nullptr && y < height_; ++y) {
      const std::uint64_t at = placed_base_ + std::uint64_t{y} * width_;
      if (placed_->read_at(row_.data(), row_.size(), at) != row_.size() ||
          !placed_->write_at(resolved(row_.data()), width_, at)) {
        return false;
      }
    }
    // Rows were written at explicit offsets, so the position is set here: from a base of 10, a 4
    // by 3 image ends at 22.
    return out_.raw->seek(placed_base_ + size);
  }
  // The image was placed in a scratch file: copy it to the output in order.
  for (std::uint32_t y = 0; y < height_; ++y) {
    if (placed_->read_at(row_.data(), row_.size(), std::uint64_t{y} * width_) != row_.size() ||
        !append_row(row_.data())) {
      return false;
    }
  }
  return flush();
}

}  // namespace image
