/*
 * Streams an entry's indices as an answer of fixed length. httplib calls the provider, which pulls
 * rows from an EntryRowReader and writes each before decoding the next, so the reader holds a
 * single row.
 */
#include "vek_cli/serve/entry_rows.h"

#include <algorithm>
#include <vector>

#include "vek/row_cursor.h"

namespace vek_cli::serve {

// The parameter is moved from first, so the other members read through opened_, which must stay
// declared before them.
EntryRowReader::EntryRowReader(std::shared_ptr<OpenedFile> opened, std::uint16_t index, bool blank)
    : opened_(std::move(opened)),
      width_(opened_->layout.header.width),
      height_(opened_->layout.header.height),
      cursor_(opened_->file, opened_->layout.file_size, width_, opened_->layout.offsets[index]),
      row_(width_, 0),
      blank_(blank || !vek::offset_problem(opened_->layout, index).empty()) {}

bool EntryRowReader::next() {
  if (!blank_) {
    const vek::CursorStatus status = cursor_.next_row(row_.data());
    if (status == vek::CursorStatus::read_failed) return false;
    // A broken record does not end the answer: blank_ stays set, the cursor is not asked again,
    // and zeros fill the length already announced.
    if (status != vek::CursorStatus::row) blank_ = true;
  }
  if (blank_) std::fill(row_.begin(), row_.end(), 0);
  return true;
}

void send_entry_rows(httplib::Response& res, std::shared_ptr<OpenedFile> opened,
                     std::uint16_t index, bool blank) {
  auto rows = std::make_shared<EntryRowReader>(std::move(opened), index, blank);
  const std::size_t length = std::size_t{rows->width()} * rows->height();
  res.set_content_provider(
      length, "application/octet-stream",
      [rows, sent = std::uint32_t{0}](std::size_t, std::size_t, httplib::DataSink& sink) mutable {
        // A few rows each call, so that a small picture's answer is a few writes.
        for (int n = 0; n < 16 && sent < rows->height(); ++n, ++sent) {
          if (!rows->next() ||
              !sink.write(reinterpret_cast<const char*>(rows->row()), rows->width())) {
            return false;
          }
        }
        // httplib calls again until the length is reached: 40 rows take three calls, of 16, 16 and
        // 8.
        return true;
      });
}

}  // namespace vek_cli::serve
