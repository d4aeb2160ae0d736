/*
 * Works out the geometry of a contact sheet and repeats pixels to draw its rows. plan_sheet
 * settles the columns first, as the rows of entries and the size in pixels follow from them.
 * scale_row relies on that plan, dividing the scaled entry width by the scale to get the source
 * width back.
 */
#include "vek_cli/sheet_grid.h"

#include <algorithm>

namespace vek_cli {

namespace {

// The largest width and height a PNG may give.
constexpr std::uint64_t PNG_LIMIT = 0x7FFFFFFF;

std::uint32_t square_columns(std::uint32_t entries) {
  std::uint32_t n = 1;
  while (n * n < entries) ++n;
  return n;
}

}  // namespace

void SheetGrid::scale_row(const std::uint8_t* row, std::uint8_t* out) const {
  const std::uint32_t width = entry_width / scale;
  if (scale == 1) {
    std::copy(row, row + width, out);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x) std::fill_n(out + x * scale, scale, row[x]);
}

std::optional<SheetGrid> plan_sheet(const vek::VekHeader& header, std::uint32_t columns,
                                    std::uint32_t scale, std::string& error) {
  SheetGrid grid;
  grid.entries = header.entry_count;
  if (grid.entries == 0 || header.width == 0 || header.height == 0) {
    error = "no pixels to draw: " + std::to_string(grid.entries) + " entries of " +
            std::to_string(header.width) + " x " + std::to_string(header.height);
    return std::nullopt;
  }
  grid.columns = std::min(columns == 0 ? square_columns(grid.entries) : columns, grid.entries);
  // Rounds up, so a part-filled last band counts: 5 entries in 3 columns give (5 + 2) / 3 = 2.
  grid.bands = (grid.entries + grid.columns - 1) / grid.columns;
  grid.scale = scale;
  const std::uint64_t entry_width = std::uint64_t{header.width} * scale;
  // The last column has no gap after it: 2 columns of 32 give 2 × 33 - 1 = 65. The sums are in 64
  // bits so that an oversized sheet reaches the check below unwrapped, and the casts after it lose
  // nothing.
  const std::uint64_t width = grid.columns * (entry_width + 1) - 1;
  const std::uint64_t height = grid.bands * (std::uint64_t{header.height} * scale + 1) - 1;
  if (width > PNG_LIMIT || height > PNG_LIMIT) {
    error = "a sheet of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is larger than a PNG holds";
    return std::nullopt;
  }
  grid.entry_width = static_cast<std::uint32_t>(entry_width);
  grid.sheet_width = static_cast<std::uint32_t>(width);
  grid.sheet_height = static_cast<std::uint32_t>(height);
  return grid;
}

}  // namespace vek_cli
