// An entry too large to hold in memory whole (a 65535 × 65535 picture is 4 GiB of indices):
// looked through once for its version, then sent a row at a time as the answer is written.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vek/row_cursor.h"
#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// An entry's rows one at a time, the rows from a broken record on (all of them when BLANK)
/// as zeros. Keeps the file open, under its lock, for as long as it lives.
class EntryRowReader {
 public:
  EntryRowReader(std::shared_ptr<OpenedFile> opened, std::uint16_t index, bool blank);
  /// Reads the next row into row(); false when the system fails to read.
  bool next();
  /// The row last read: width bytes.
  const std::uint8_t* row() const { return row_.data(); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::shared_ptr<OpenedFile> opened_;
  std::uint32_t width_;
  std::uint32_t height_;
  vek::RowCursor cursor_;
  std::vector<std::uint8_t> row_;
  bool blank_;
};

/// Answers with entry `index`'s width × height indices, decoded a row at a time while the
/// answer is written, the rows from a broken record on (all of them when BLANK) as zeros. The
/// file stays open, under its lock, until the answer is out.
void send_entry_rows(httplib::Response& res, std::shared_ptr<OpenedFile> opened,
                     std::uint16_t index, bool blank);

}  // namespace vek_cli::serve
