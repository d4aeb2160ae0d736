/*
 * Turns a file's header into the geometry of a contact sheet and fills the sheet rows that hold
 * gaps and labels. Sizes are computed and checked in plan_sheet alone; the row methods rely on its
 * fields and write into a buffer that must be at least sheet_width long. A plan can be saved as
 * JSON and read back: parse_layout takes the independent values from the text, plans the sheet
 * again from them and accepts the text only when the derived values agree.
 */
#include "vek_cli/sheet/sheet_grid.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "vek/format.h"
#include "vek_cli/sheet/digit_font.h"

namespace vek_cli {

namespace {

// Counts n up until its square reaches `entries`: for 5, 1 and 4 fall short and 9 does not, so the
// result is 3. For 65535 entries it stops at 256, whose square still fits in 32 bits.
std::uint32_t square_columns(std::uint32_t entries) {
  std::uint32_t n = 1;
  while (n * n < entries) ++n;
  return n;
}

}  // namespace

void SheetGrid::scale_row(const std::uint8_t* row, std::uint8_t* out) const {
  // The division is exact, since plan_sheet made entry_width by multiplying by `scale`.
  const std::uint32_t width = entry_width / scale;
  if (scale == 1) {
    std::copy(row, row + width, out);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x) std::fill_n(out + x * scale, scale, row[x]);
}

void SheetGrid::clear_row(std::vector<std::uint8_t>& row, std::uint8_t gap) const {
  std::fill(row.begin(), row.end(), 0);
  if (gap == 0) return;
  // The gap is the column just left of each cell from the second on, so the sheet has none at its
  // edges. With cells 4 wide, cell 1 starts at 5 and its gap is column 4.
  for (std::uint32_t column = 1; column < columns; ++column) row[entry_left(column) - 1] = gap;
}

void SheetGrid::label_row(std::uint32_t band, std::uint32_t y, std::uint8_t ink, std::uint8_t gap,
                          std::vector<std::uint8_t>& row) const {
  clear_row(row, gap);
  if (y >= DIGIT_HEIGHT) return;  // the blank row between a label and its entry
  for (std::uint32_t column = 0; column < columns; ++column) {
    const std::uint32_t index = band * columns + column;
    // The last band may be partly filled: with 12 entries in 5 columns, band 2 labels 10 and 11,
    // then stops at 12 and leaves the other cells blank.
    if (index >= entries) break;
    draw_text_row(std::to_string(index), y, ink, row.data() + entry_left(column), cell_width);
  }
}

// An ordered_json keeps the keys in the order written here, so equal grids give equal text. The
// entry's size is recorded unscaled, which is the form plan_sheet needs to rebuild the grid.
std::string SheetGrid::layout_json(const std::string& pad) const {
  const nlohmann::ordered_json layout = {
      {"entries", entries},
      {"columns", columns},
      {"rows", bands},
      {"cell", {cell_width, cell_height()}},
      {"scale", scale},
      {"gap", 1},
      {"label_height", label_height},
      {"entry", {entry_width / scale, entry_height / scale}},
      {"pad", pad},
  };
  return layout.dump();
}

namespace {

// A whole number from `low` to `high` at `key` of `root`, or none.
std::optional<std::uint32_t> whole_at(const nlohmann::json& value, std::uint64_t low,
                                      std::uint64_t high) {
  // Negative numbers, fractions and strings all fail this test, so the get below converts nothing.
  if (!value.is_number_unsigned()) return std::nullopt;
  const std::uint64_t number = value.get<std::uint64_t>();
  if (number < low || number > high) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

}  // namespace

std::optional<SheetGrid> parse_layout(const std::string& json, std::string& pad,
                                      std::string& error) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so fails the next test.
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!root.is_object()) {
    error = "the layout is not a JSON object";
    return std::nullopt;
  }
  // Reads one number and records only the first failure, returning 0 for a bad one. The caller can
  // thus read all the fields and test `error` once, which requires that `error` is empty when
  // parse_layout is called.
  const auto number = [&root, &error](const char* key, std::uint64_t low, std::uint64_t high,
                                      std::optional<std::size_t> item = std::nullopt) {
    std::optional<std::uint32_t> value;
    if (root.contains(key)) {
      const nlohmann::json& field = root[key];
      if (!item) value = whole_at(field, low, high);
      if (item && field.is_array() && field.size() == 2) value = whole_at(field[*item], low, high);
    }
    if (!value && error.empty()) {
      error = std::string("the layout's \"") + key + "\" must be " +
              (item ? "two whole numbers" : "a whole number") + " from " + std::to_string(low) +
              " to " + std::to_string(high);
    }
    return value.value_or(0);
  };
  const std::uint32_t entries = number("entries", 1, vek::MAX_ENTRIES);
  const std::uint32_t columns = number("columns", 1, 65535);
  const std::uint32_t scale = number("scale", 1, 1024);
  const std::uint32_t width = number("entry", 1, 65535, 0);
  const std::uint32_t height = number("entry", 1, 65535, 1);
  // The height only switches labels on or off here. A value such as 3 plans a labelled sheet and
  // is then refused below, where it differs from the planned height.
  const bool labels = number("label_height", 0, DIGIT_HEIGHT + 1) != 0;
  if (!error.empty()) return std::nullopt;
  if (root.contains("pad") && root["pad"].is_string()) pad = root["pad"].get<std::string>();
  const std::optional<SheetGrid> grid =
      plan_sheet({static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::uint16_t>(entries)},
                 columns, scale, labels, error);
  if (!grid) return std::nullopt;
  // The rest must be what a sheet of these entries has: a layout is not a free geometry.
  const nlohmann::json expected = nlohmann::json::parse(grid->layout_json(pad));
  // "columns" is compared although it was an input, because plan_sheet lowers it to the number of
  // entries: 13 columns for 12 entries become 12 and no longer match.
  for (const char* key : {"columns", "rows", "cell", "gap", "label_height"}) {
    if (!root.contains(key) || root[key] != expected[key]) {
      error = std::string("the layout's \"") + key + "\" is not that of a sheet of " +
              std::to_string(entries) + " entries of " + std::to_string(width) + " x " +
              std::to_string(height) + " in " + std::to_string(grid->columns) + " columns";
      return std::nullopt;
    }
  }
  return grid;
}

std::optional<SheetGrid> plan_sheet(const vek::VekHeader& header, std::uint32_t columns,
                                    std::uint32_t scale, bool labels, std::string& error) {
  SheetGrid grid;
  grid.entries = header.entry_count;
  // Zero entries must stop here: they would make `columns` 0 and the division for the bands would
  // fail.
  if (grid.entries == 0 || header.width == 0 || header.height == 0) {
    error = "no pixels to draw: " + std::to_string(grid.entries) + " entries of " +
            std::to_string(header.width) + " x " + std::to_string(header.height);
    return std::nullopt;
  }
  grid.columns = std::min(columns == 0 ? square_columns(grid.entries) : columns, grid.entries);
  // Rounds up so that a partly filled band counts: 5 entries in 3 columns give (5 + 2) / 3 = 2.
  grid.bands = (grid.entries + grid.columns - 1) / grid.columns;
  grid.scale = scale;
  // The sizes are kept in 64 bits until the limit is checked, so that a huge sheet is refused with
  // its real size instead of wrapping to a small one.
  const std::uint64_t entry_width = std::uint64_t{header.width} * scale;
  const std::uint64_t entry_height = std::uint64_t{header.height} * scale;
  const std::uint32_t label_height = labels ? DIGIT_HEIGHT + 1 : 0;
  const std::uint64_t cell_width = std::max<std::uint64_t>(
      entry_width, labels ? text_width(std::to_string(grid.entries - 1)) : 0);
  // Each cell brings one gap and the last one is taken off: 2 columns of 32 pixels give 2 * 33 - 1
  // = 65.
  const std::uint64_t width = grid.columns * (cell_width + 1) - 1;
  const std::uint64_t height = grid.bands * (entry_height + label_height + 1) - 1;
  if (width > SHEET_SIDE_LIMIT || height > SHEET_SIDE_LIMIT) {
    error = "a sheet of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is larger than libpng allows (" + std::to_string(SHEET_SIDE_LIMIT) +
            " pixels across and down); --columns or --scale change its size";
    return std::nullopt;
  }
  // The casts lose nothing: each value is at most the sheet's width or height, which has just
  // passed the limit.
  grid.entry_width = static_cast<std::uint32_t>(entry_width);
  grid.entry_height = static_cast<std::uint32_t>(entry_height);
  grid.label_height = label_height;
  grid.cell_width = static_cast<std::uint32_t>(cell_width);
  grid.sheet_width = static_cast<std::uint32_t>(width);
  grid.sheet_height = static_cast<std::uint32_t>(height);
  return grid;
}

}  // namespace vek_cli
