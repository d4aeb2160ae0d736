// Drawing every entry of a file onto a contact sheet, one row of pixels at a time: what
// `vek sheet` writes to a file and `vek serve` sends to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/writer.h"
#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/sheet/sheet_grid.h"

namespace vek_cli {

/// The indices drawn beside the entries.
struct SheetInk {
  std::uint8_t gap = 0;     ///< the gaps between the entries
  std::uint8_t labels = 0;  ///< the digits of the labels
};

/// How drawing a sheet ended.
struct DrawnSheet {
  enum Failure { none, read, write };
  Failure failed = none;
  int error = 0;  ///< errno of a failed read
  /// The entries found broken, each drawn blank from its broken row on, and why.
  std::vector<std::pair<std::uint32_t, std::string>> broken;
};

/// Told after each row of entries' pixels how many entries are drawn, counted in step with
/// their rows.
using SheetProgress = std::function<void(std::uint64_t done)>;

/// Writes the whole sheet of the file's entries in `grid` to `sheet`, row by row from the top;
/// stops at the first failure to read the file or to write the sheet (its error() says why).
/// The sheet is not finished.
DrawnSheet draw_sheet(vek::File& file, const vek::Layout& layout, const SheetGrid& grid,
                      const SheetInk& ink, image::ImageWriter& sheet,
                      const SheetProgress& progress = {});

}  // namespace vek_cli
