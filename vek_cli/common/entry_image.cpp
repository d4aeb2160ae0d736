/*
 * Decodes one entry row by row and hands each row to an image writer, so the whole picture is
 * never held in memory. The offset is checked first, then the writer is started, then a cursor
 * over the records feeds it until the header's height is reached. The first failure ends the work
 * with a message.
 */
#include "vek_cli/common/entry_image.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "vek/row_cursor.h"

namespace vek_cli {

namespace {

EntryImageResult broken(const std::string& vek_name, std::uint16_t index,
                        const std::string& problem) {
  return {false, vek_name + ": entry " + std::to_string(index) + ": " + problem};
}

}  // namespace

EntryImageResult write_entry_image(vek::File& vek, const std::string& vek_name,
                                   const vek::Layout& layout, std::uint16_t index,
                                   const std::string& path, const image::WriteOptions& look) {
  // Checked before the writer is made, so an entry with a bad offset starts no image.
  const std::string off_file = vek::offset_problem(layout, index);
  if (!off_file.empty()) return broken(vek_name, index, off_file);
  const vek::VekHeader& header = layout.header;
  std::string error;
  const std::unique_ptr<image::ImageWriter> writer =
      image::start_image(path, header.width, header.height, look, error);
  if (!writer) return {false, error};
  vek::RowCursor cursor(vek, layout.file_size, header.width, layout.offsets[index]);
  std::vector<std::uint8_t> row(header.width);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    switch (cursor.next_row(row.data())) {
      case vek::CursorStatus::row:
        break;
      case vek::CursorStatus::read_failed:
        return {false, vek_name + ": cannot read: " + std::string(std::strerror(errno))};
      case vek::CursorStatus::bad_format:
      case vek::CursorStatus::cut_short:
        // Returns without finish(), which is reached only after every row has decoded.
        return broken(vek_name, index, cursor.problem());
    }
    if (!writer->write_row(row.data())) return {false, writer->error()};
  }
  if (!writer->finish()) return {false, writer->error()};
  return {true, {}};
}

}  // namespace vek_cli
