// Where the entries go on a contact sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vek/format.h"

namespace vek_cli {

/// The grid of a sheet: entries left to right, then down, a 1-pixel gap between them.
struct SheetGrid {
  std::uint32_t entries = 0;
  std::uint32_t columns = 0;
  std::uint32_t bands = 0;  ///< rows of entries
  std::uint32_t scale = 1;
  std::uint32_t entry_width = 0;  ///< an entry's width on the sheet, scaled
  std::uint32_t sheet_width = 0;
  std::uint32_t sheet_height = 0;

  /// The first sheet column of the entry in grid column `column`.
  std::uint32_t entry_left(std::uint32_t column) const { return column * (entry_width + 1); }
  /// Writes a row of the entry's `entry_width` / `scale` pixels, each `scale` times, at `out`.
  void scale_row(const std::uint8_t* row, std::uint8_t* out) const;
};

/// Plans the sheet for the entries of a header: `columns` 0 takes the smallest n with n² at
/// least the entries. No value, with `error` set, when there is nothing to draw or the sheet
/// would be larger than a PNG holds.
std::optional<SheetGrid> plan_sheet(const vek::VekHeader& header, std::uint32_t columns,
                                    std::uint32_t scale, std::string& error);

}  // namespace vek_cli
