// An entry's pixels as they are now, decoded from its records a row at a time as an image
// going into it is read: what the import keeps of them where a colour is several indices'.
#pragma once

#include <cstdint>
#include <optional>

#include "image/import.h"
#include "vek/io/file.h"
#include "vek/row_cursor.h"

namespace vek_cli {

/// The rows of the entry whose records `file` holds from `offset`, top to bottom; memory stays
/// one read buffer whatever the entry's size, and nothing is read until the first row is asked
/// for. The rows from a broken record on are not known.
class EntryRows : public image::CurrentRows {
 public:
  /// The file is borrowed and must outlive the rows; `file_size` bounds what is read.
  EntryRows(vek::File& file, std::uint64_t file_size, std::uint16_t width, std::uint64_t offset)
      : file_(file), file_size_(file_size), width_(width), offset_(offset) {}

  bool next_row(std::uint8_t* row) override;

 private:
  vek::File& file_;
  std::uint64_t file_size_;
  std::uint16_t width_;
  std::uint64_t offset_;
  std::optional<vek::RowCursor> cursor_;
  bool broken_ = false;
};

}  // namespace vek_cli
