#include "vek_cli/folder/picture_rows.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "vek/codec.h"
#include "vek/row_cursor.h"

namespace vek_cli {

PictureRows::PictureRows(vek::EncodingMatch& match, vek::File& stored, std::uint64_t offset,
                         const vek::RawImage& image, vek::File* raw)
    : match_(match), stored_(stored), offset_(offset), image_(image), raw_(raw) {
  match_.start(stored_, offset_, image_);
}

bool PictureRows::take_row(const std::uint8_t* row) {
  checksum_.add_record(vek::encode_row(row, image_.width));
  if (kept_) return kept_->append_row(row);
  if (read_error_ != 0 || match_.add_row(row)) return true;
  if (match_.read_failed()) {
    read_error_ = errno != 0 ? errno : EIO;
    return true;  // the outcome is known; the picture is still read to its end, and checked
  }
  if (raw_ == nullptr) return true;  // it differs, and is not kept
  return start_keeping() && kept_->append_row(row);
}

bool PictureRows::start_keeping() {
  // Written over from its start, cut only when it is longer than the image: emptied, a file that
  // keeps one changed picture after another freed its pages for the next picture to take again.
  const std::optional<std::uint64_t> raw_size = raw_->size();
  if (!raw_size || (*raw_size > image_.size() && !raw_->truncate_to(image_.size())) ||
      !raw_->seek(0)) {
    return false;
  }
  kept_.emplace(*raw_, image_.width, image_.height);
  const std::optional<std::uint64_t> size = stored_.size();
  if (!size) {
    read_error_ = errno;
    return false;
  }
  // The rows that matched are the stored records decoded: canonical records give their row
  // back byte for byte.
  // Reads no more than the longest encoding: a buffer is all a small picture's cursor needs.
  const auto read_size = static_cast<std::size_t>(std::min<std::uint64_t>(
      vek::RowCursor::DEFAULT_READ_SIZE, std::max<std::uint64_t>(1, image_.max_encoded_size())));
  vek::RowCursor cursor(stored_, *size, image_.width, offset_, read_size);
  std::vector<std::uint8_t> row(image_.width);
  for (std::uint32_t y = 0; y < match_.rows_same(); ++y) {
    const vek::CursorStatus status = cursor.next_row(row.data());
    if (status != vek::CursorStatus::row) {
      // The records read a moment ago can only fail now on a read, or if the file changed.
      read_error_ = status == vek::CursorStatus::read_failed && errno != 0 ? errno : EIO;
      return false;
    }
    if (!kept_->append_row(row.data())) return false;
  }
  return true;
}

bool PictureRows::finish() {
  return !kept_ || kept_->finish();
}

}  // namespace vek_cli
