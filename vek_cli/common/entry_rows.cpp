#include "vek_cli/common/entry_rows.h"

namespace vek_cli {

bool EntryRows::next_row(std::uint8_t* row) {
  if (broken_) return false;
  if (!cursor_) {
    // An offset past the end is a broken entry: no row of it is known.
    if (offset_ > file_size_) {
      broken_ = true;
      return false;
    }
    cursor_.emplace(file_, file_size_, width_, offset_);
  }
  broken_ = cursor_->next_row(row) != vek::CursorStatus::row;
  return !broken_;
}

}  // namespace vek_cli
