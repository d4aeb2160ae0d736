// vek sheet FILE OUT.png: every entry in one PNG, a grid written one row of pixels at a time,
// its layout recorded in the PNG and told to the user.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/writer.h"
#include "vek_cli/command.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/overwrite.h"
#include "vek_cli/common/progress.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/sheet/sheet_draw.h"
#include "vek_cli/sheet/sheet_grid.h"
#include "vek_cli/sheet/sheet_ink.h"
#include "vek_cli/sheet/sheet_record.h"

namespace vek_cli {

namespace {

struct SheetOptions {
  std::string file;
  std::string out;
  unsigned columns = 0;  // 0: as square as can be
  unsigned scale = 1;
  LookOptions look;
  std::string grid;  // empty: the gaps are blank
  bool labels = false;
  bool json = false;
  bool force = false;
  bool quiet = false;
};

// The gap's colour, --grid's or blank, and the labels': --grid's, else the most visible.
std::optional<SheetInk> choose_ink(const SheetOptions& options, const image::Palette& palette) {
  // Without --grid the gaps take index 0, the same value draw_sheet leaves where an entry is
  // broken.
  if (options.grid.empty()) return SheetInk{0, label_ink(palette)};
  std::string error;
  const std::optional<std::uint8_t> index =
      palette_index(options.grid, palette, !options.look.opaque, error);
  if (!index) {
    usage_error("--grid", error);
    return std::nullopt;
  }
  // With --grid one index serves both, so labels and gaps share a colour.
  return SheetInk{*index, *index};
}

// Where the entries are, on standard error for a person at a terminal.
void tell_layout(const SheetOptions& options, const SheetGrid& grid) {
  // Output sent to a file or a pipe stays free of this line.
  if (::isatty(STDERR_FILENO) != 1) return;
  // Picks the singular for 1 alone: `1 entry`, `3 entries`, `0 entries`.
  const auto count = [](std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::fprintf(stderr, "vek: %s: %s in %s and %s, cells of %u x %u pixels\n", options.out.c_str(),
               count(grid.entries, "entry", "entries").c_str(),
               count(grid.columns, "column", "columns").c_str(),
               count(grid.bands, "row", "rows").c_str(), unsigned{grid.cell_width},
               unsigned{grid.cell_height()});
}

int run_sheet(const SheetOptions& options) {
  const std::optional<PaletteChoice> chosen = choose_look_palette(options.look, options.file);
  if (!chosen) return EXIT_FAILED;
  const image::Palette* palette = &chosen->palette;
  const std::optional<SheetInk> ink = choose_ink(options, *palette);
  if (!ink) return EXIT_USAGE;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  // A swap of FILE and OUT must not turn the VEK file into a PNG.
  const std::string refusal = overwrite_refusal({options.out}, "the sheet is a PNG", options.force);
  if (!refusal.empty()) return fail(refusal);
  std::string error;
  const std::optional<SheetGrid> grid =
      plan_sheet(input.layout.header, options.columns, options.scale, options.labels, error);
  if (!grid) return fail(options.file, error);

  // The layout and the colours go into the PNG, so that the sheet can be cut back into
  // entries, whatever an editor does to its PLTE.
  const image::WriteOptions look =
      sheet_look(*grid, pad_hex(input.layout), *palette, options.look.opaque);
  tell_palette(*chosen, options.quiet);
  Progress progress("sheet", grid->entries, options.quiet);
  const std::unique_ptr<image::ImageWriter> sheet =
      image::start_image(options.out, grid->sheet_width, grid->sheet_height, look, error);
  if (!sheet) return fail(error);
  const DrawnSheet drawn = draw_sheet(input.file, input.layout, *grid, *ink, *sheet,
                                      [&progress](std::uint64_t done) { progress.reach(done); });
  progress.finish();
  for (const auto& [index, problem] : drawn.broken) {
    fail(options.file, "entry " + std::to_string(index) + ": " + problem);
  }
  if (drawn.failed == DrawnSheet::read) {
    errno = drawn.error;
    return fail(options.file, "cannot read: " + system_error());
  }
  if (drawn.failed == DrawnSheet::write) return fail(sheet->error());
  const int status = drawn.broken.empty() ? EXIT_DONE : EXIT_FAILED;
  if (!sheet->finish()) return fail(sheet->error());
  tell_layout(options, *grid);
  if (options.json) {
    std::printf("%s\n", grid->layout_json(pad_hex(input.layout)).c_str());
    return after_output(status);
  }
  return status;
}

}  // namespace

Command add_sheet(CLI::App& vek) {
  auto options = std::make_shared<SheetOptions>();
  CLI::App* command =
      vek.add_subcommand("sheet", "Draw every entry in one PNG file, a grid with 1-pixel gaps");
  command->add_option("FILE", options->file, "The VEK file")->required();
  command->add_option("OUT", options->out, "The PNG file to write")->required();
  command->add_option("--columns", options->columns, "Entries a row (default: a square grid)")
      ->check(CLI::Range(1u, 65535u));
  command->add_option("--scale", options->scale, "Pixels a pixel, across and down (default 1)")
      ->check(CLI::Range(1u, 1024u));
  add_palette_option(*command, options->look);
  add_opaque_option(*command, options->look);
  command->add_option("--grid", options->grid,
                      "Draw the gaps in this colour: a palette index or #rrggbb (the nearest "
                      "colour of the palette)");
  command->add_flag("--labels", options->labels, "Write each entry's index above it");
  command->add_flag("--json", options->json,
                    "Print the layout (entries, columns, rows, cell size, scale) as JSON");
  command->add_flag("--force", options->force, "Write over OUT when it exists (never a VEK file)");
  add_quiet_option(*command, options->quiet);
  return {command, [options] { return run_sheet(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
