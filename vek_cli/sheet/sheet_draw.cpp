#include "vek_cli/sheet/sheet_draw.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "vek/row_cursor.h"

namespace vek_cli {

namespace {

// What all the cursors of a band read at a time, together: bounded whatever the columns.
constexpr std::size_t BAND_READ_BUDGET = 1024 * 1024;
constexpr std::size_t SMALLEST_READ = 16;

// The entries of one band of the grid, each decoded as the band's rows go down.
class Band {
 public:
  Band(vek::File& file, const vek::Layout& layout, const SheetGrid& grid, std::uint32_t band)
      : grid_(grid), first_(band * grid.columns) {
    const std::size_t read_size = std::clamp(BAND_READ_BUDGET / grid.columns, SMALLEST_READ,
                                             vek::RowCursor::DEFAULT_READ_SIZE);
    for (std::uint32_t i = band * grid.columns; i < grid.entries && i < (band + 1) * grid.columns;
         ++i) {
      const auto index = static_cast<std::uint16_t>(i);
      std::string problem = vek::offset_problem(layout, index);
      cursors_.push_back(std::make_unique<vek::RowCursor>(
          file, layout.file_size, layout.header.width,
          problem.empty() ? layout.offsets[index] : layout.file_size, read_size));
      problems_.push_back(std::move(problem));
    }
  }

  /// Decodes the next row of every entry of the band into its place in `sheet_row`; an entry
  /// found broken stays blank from there on. False when the file cannot be read.
  bool decode_next_row(std::vector<std::uint8_t>& sheet_row, std::vector<std::uint8_t>& scratch) {
    for (std::size_t column = 0; column < cursors_.size(); ++column) {
      std::uint8_t* place = sheet_row.data() + grid_.entry_left(static_cast<std::uint32_t>(column));
      std::fill(scratch.begin(), scratch.end(), 0);
      if (problems_[column].empty()) {
        const vek::CursorStatus status = cursors_[column]->next_row(scratch.data());
        if (status == vek::CursorStatus::read_failed) return false;
        if (status != vek::CursorStatus::row) problems_[column] = cursors_[column]->problem();
      }
      grid_.scale_row(scratch.data(), place);
    }
    return true;
  }

  /// Adds every entry of the band found broken to `broken`.
  void report(std::vector<std::pair<std::uint32_t, std::string>>& broken) const {
    for (std::size_t column = 0; column < problems_.size(); ++column) {
      if (problems_[column].empty()) continue;
      broken.emplace_back(first_ + static_cast<std::uint32_t>(column), problems_[column]);
    }
  }

 private:
  const SheetGrid& grid_;
  std::uint32_t first_;  // the index of the band's first entry
  std::vector<std::unique_ptr<vek::RowCursor>> cursors_;
  std::vector<std::string> problems_;
};

}  // namespace

DrawnSheet draw_sheet(vek::File& file, const vek::Layout& layout, const SheetGrid& grid,
                      const SheetInk& ink, image::ImageWriter& sheet,
                      const SheetProgress& progress) {
  DrawnSheet drawn;
  const auto write = [&sheet, &drawn](const std::vector<std::uint8_t>& row) {
    if (sheet.write_row(row.data())) return true;
    drawn.failed = DrawnSheet::write;
    return false;
  };
  std::vector<std::uint8_t> row(grid.sheet_width, 0);
  std::vector<std::uint8_t> scratch(layout.header.width);
  for (std::uint32_t band = 0; band < grid.bands; ++band) {
    if (band > 0) {
      std::fill(row.begin(), row.end(), ink.gap);  // the gap between bands
      if (!write(row)) return drawn;
    }
    for (std::uint32_t y = 0; y < grid.label_height; ++y) {
      grid.label_row(band, y, ink.labels, ink.gap, row);
      if (!write(row)) return drawn;
    }
    Band entries(file, layout, grid, band);
    grid.clear_row(row, ink.gap);
    for (std::uint32_t y = 0; y < layout.header.height; ++y) {
      if (!entries.decode_next_row(row, scratch)) {
        drawn.failed = DrawnSheet::read;
        drawn.error = errno;
        entries.report(drawn.broken);
        return drawn;
      }
      for (unsigned copy = 0; copy < grid.scale; ++copy) {
        if (!write(row)) return drawn;
      }
      if (progress) {
        const std::uint64_t before = std::uint64_t{band} * grid.columns;
        const std::uint64_t in_band = std::min<std::uint64_t>(grid.columns, grid.entries - before);
        progress(before + in_band * (y + 1) / layout.header.height);
      }
    }
    entries.report(drawn.broken);
  }
  return drawn;
}

}  // namespace vek_cli
