// Where the entries go on a contact sheet, and the rows of its gaps and labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek/format.h"

namespace vek_cli {

/// The keyword of the PNG text chunk that holds a sheet's layout_json().
inline constexpr char SHEET_LAYOUT_KEYWORD[] = "vek sheet";

/// The largest width and height of a sheet: libpng refuses a PNG larger across or down.
inline constexpr std::uint64_t SHEET_SIDE_LIMIT = 1000000;

/// The grid of a sheet: entries left to right, then down, in cells a 1-pixel gap apart; with
/// labels, each cell's top rows hold its entry's index and the entry is drawn below them.
struct SheetGrid {
  std::uint32_t entries = 0;
  std::uint32_t columns = 0;
  std::uint32_t bands = 0;  ///< rows of entries
  std::uint32_t scale = 1;
  std::uint32_t entry_width = 0;   ///< an entry's width on the sheet, scaled
  std::uint32_t entry_height = 0;  ///< an entry's height on the sheet, scaled
  std::uint32_t label_height = 0;  ///< rows above each entry for its label; 0 without labels
  std::uint32_t cell_width = 0;    ///< the entry's width, or its widest label's when wider
  std::uint32_t sheet_width = 0;
  std::uint32_t sheet_height = 0;

  /// The height of a cell: the label's rows and the entry's.
  std::uint32_t cell_height() const { return label_height + entry_height; }
  /// The first sheet column of the cells in grid column `column`.
  std::uint32_t entry_left(std::uint32_t column) const { return column * (cell_width + 1); }
  /// The first sheet row of the entries (below their labels) in band `band`.
  std::uint32_t entry_top(std::uint32_t band) const {
    return band * (cell_height() + 1) + label_height;
  }
  /// Writes a row of the entry's `entry_width` / `scale` pixels, each `scale` times, at `out`.
  void scale_row(const std::uint8_t* row, std::uint8_t* out) const;
  /// Makes `row` a row of the cells: 0 in them and `gap` between them.
  void clear_row(std::vector<std::uint8_t>& row, std::uint8_t gap) const;
  /// Makes `row` label row `y` of band `band`: each cell's index in `ink` on 0, `gap` between.
  void label_row(std::uint32_t band, std::uint32_t y, std::uint8_t ink, std::uint8_t gap,
                 std::vector<std::uint8_t>& row) const;
  /// The layout as one JSON object, the terms a script needs to find entry N on the sheet,
  /// and `pad`, the VEK file's free header bytes in hex, for a file made back from it.
  std::string layout_json(const std::string& pad) const;
};

/// A sheet's layout read back from its layout_json(), with the pad bytes' hex in `pad`
/// (empty when it gives none); no value, with `error` naming the key, when it is not a
/// layout a sheet can have.
std::optional<SheetGrid> parse_layout(const std::string& json, std::string& pad,
                                      std::string& error);

/// Plans the sheet for the entries of a header: `columns` 0 takes the smallest n with n² at
/// least the entries; `labels` adds a row of digits above each entry. No value, with `error`
/// set, when there is nothing to draw or the sheet would be larger than a PNG may be.
std::optional<SheetGrid> plan_sheet(const vek::VekHeader& header, std::uint32_t columns,
                                    std::uint32_t scale, bool labels, std::string& error);

}  // namespace vek_cli
