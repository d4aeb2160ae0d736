// What vek sheet records in the PNG beside the pixels: the layout, and the colours the sheet
// was drawn with, so that unsheet maps an edited sheet's pixels back by colour even when an
// editor renumbered or cut down its PLTE.
#pragma once

#include <optional>
#include <string>

#include "image/palette.h"
#include "image/writer.h"
#include "vek_cli/sheet/sheet_grid.h"

namespace vek_cli {

/// The layout_json() with the 256 colours of `colours` under "colours", 1536 hex digits.
std::string sheet_record(const std::string& layout_json, const image::Palette& colours);

/// How a sheet of `grid` is written: a PNG in `colours` that records the layout (the VEK file's
/// pad bytes `pad`, in hex) and the colours under SHEET_LAYOUT_KEYWORD.
image::WriteOptions sheet_look(const SheetGrid& grid, const std::string& pad,
                               const image::Palette& colours, bool opaque);

/// The colours a sheet's record holds, named `name` in messages; none when it holds none
/// whole (a layout written by sheet --json, or by hand).
std::optional<image::Palette> recorded_colours(const std::string& record, const std::string& name);

}  // namespace vek_cli
