// Reading an entry one record at a time, with reads of a few KiB: memory stays one buffer and
// one row, whatever the entry's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vek/codec.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek {

/// How reading the next record ended.
enum class CursorStatus {
  row,          ///< a record of a row of exactly `width` bytes
  bad_format,   ///< a record that does not describe a row of `width` bytes
  cut_short,    ///< the file ends inside the record
  read_failed,  ///< the system failed to read the file
};

/// Walks the records of one entry in order, as grab_vek decodes them.
class RowCursor {
 public:
  /// A cursor on the records from `offset`, which must not be past `file_size`. The file is
  /// borrowed and must outlive the cursor; cursors on one file may run on different threads.
  /// Reads rather than mappings: many cursors at once cost a buffer each, not a span of
  /// memory, and a file cut short under a run reads short instead of raising SIGBUS.
  /// `read_size` is the bytes read at a time, less for many cursors at once; a record longer
  /// than that is read whole.
  RowCursor(const File& file, std::uint64_t file_size, std::uint16_t width, std::uint64_t offset,
            std::size_t read_size = DEFAULT_READ_SIZE);

  /// Bytes a cursor reads at a time unless told otherwise.
  static constexpr std::size_t DEFAULT_READ_SIZE = 32 * 1024;

  /// Reads the next record. For `row`, record() holds it until the next call.
  CursorStatus next_record();
  /// Reads the next record and writes its row of `width` bytes to `row`.
  CursorStatus next_row(std::uint8_t* row);

  /// The record last read.
  const RowRecord& record() const { return record_; }
  /// Rows read so far; after a failure, the row at fault.
  std::uint32_t rows_read() const { return rows_; }
  /// Bytes of the records read so far, from the entry's offset.
  std::uint64_t bytes_read() const { return at_ - start_; }
  /// What is wrong after a failure, as `row R: why`.
  std::string problem() const;

 private:
  bool show(std::size_t at_least);

  const File* file_;
  std::uint64_t file_size_;
  std::uint16_t width_;
  std::uint64_t start_;
  std::uint64_t at_;  // file offset of the next record
  std::size_t read_size_;
  std::uint64_t shown_from_ = 0;
  std::uint64_t shown_to_ = 0;  // the buffer holds bytes [shown_from_, shown_to_)
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* shown_ = nullptr;
  RowRecord record_;
  std::uint32_t rows_ = 0;
  CursorStatus failure_ = CursorStatus::row;
  std::uint16_t failed_lead_ = 0;
  std::uint16_t failed_run_ = 0;
};

}  // namespace vek
