// vek sheet FILE OUT.png: every entry in one PNG, a grid written one row of pixels at a time,
// its layout recorded in the PNG and told to the user.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/writer.h"
#include "vek/row_cursor.h"
#include "vek_cli/command.h"
#include "vek_cli/describe.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/image_options.h"
#include "vek_cli/sheet_grid.h"
#include "vek_cli/sheet_ink.h"
#include "vek_cli/vek_input.h"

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
};

// What all the cursors of a band read at a time, together: bounded whatever the columns.
constexpr std::size_t BAND_READ_BUDGET = 1024 * 1024;
constexpr std::size_t SMALLEST_READ = 16;

// The indices drawn beside the entries.
struct Ink {
  std::uint8_t gap = 0;
  std::uint8_t labels = 0;
};

// The entries of one band of the grid, each decoded as the band's rows go down.
class Band {
 public:
  Band(VekInput& input, const SheetGrid& grid, std::uint32_t band) : input_(input), grid_(grid) {
    const vek::Layout& layout = input.layout;
    const std::size_t read_size = std::clamp(BAND_READ_BUDGET / grid.columns, SMALLEST_READ,
                                             vek::RowCursor::DEFAULT_READ_SIZE);
    for (std::uint32_t i = band * grid.columns; i < grid.entries && i < (band + 1) * grid.columns;
         ++i) {
      const auto index = static_cast<std::uint16_t>(i);
      std::string problem = vek::offset_problem(layout, index);
      cursors_.push_back(std::make_unique<vek::RowCursor>(
          input.file, layout.file_size, layout.header.width,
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

  /// Reports every entry of the band found broken; false when there was one.
  bool report(std::uint32_t band) const {
    bool whole = true;
    for (std::size_t column = 0; column < problems_.size(); ++column) {
      if (problems_[column].empty()) continue;
      fail(input_.name,
           "entry " + std::to_string(band * grid_.columns + column) + ": " + problems_[column]);
      whole = false;
    }
    return whole;
  }

 private:
  VekInput& input_;
  const SheetGrid& grid_;
  std::vector<std::unique_ptr<vek::RowCursor>> cursors_;
  std::vector<std::string> problems_;
};

// The gap's colour, --grid's or blank, and the labels': --grid's, else the most visible.
std::optional<Ink> choose_ink(const SheetOptions& options, const image::Palette& palette) {
  if (options.grid.empty()) return Ink{0, label_ink(palette)};
  std::string error;
  const std::optional<std::uint8_t> index =
      palette_index(options.grid, palette, !options.look.opaque, error);
  if (!index) {
    usage_error("--grid", error);
    return std::nullopt;
  }
  return Ink{*index, *index};
}

// Where the entries are, on standard error for a person at a terminal.
void tell_layout(const SheetOptions& options, const SheetGrid& grid) {
  if (::isatty(STDERR_FILENO) != 1) return;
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
  const std::optional<image::Palette> palette = load_palette(options.look);
  if (!palette) return EXIT_FAILED;
  const std::optional<Ink> ink = choose_ink(options, *palette);
  if (!ink) return EXIT_USAGE;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  std::string error;
  const std::optional<SheetGrid> grid =
      plan_sheet(input.layout.header, options.columns, options.scale, options.labels, error);
  if (!grid) return fail(options.file, error);

  // The layout goes into the PNG, so that the sheet can be cut back into entries.
  image::WriteOptions look{image::ImageFormat::png, *palette, options.look.opaque};
  look.text_keyword = SHEET_LAYOUT_KEYWORD;
  look.text = grid->layout_json(pad_hex(input.layout));
  const std::unique_ptr<image::ImageWriter> sheet =
      image::start_image(options.out, grid->sheet_width, grid->sheet_height, look, error);
  if (!sheet) return fail(error);
  std::vector<std::uint8_t> row(grid->sheet_width, 0);
  std::vector<std::uint8_t> scratch(input.layout.header.width);
  int status = EXIT_DONE;
  for (std::uint32_t band = 0; band < grid->bands; ++band) {
    if (band > 0) {
      std::fill(row.begin(), row.end(), ink->gap);  // the gap between bands
      if (!sheet->write_row(row.data())) return fail(sheet->error());
    }
    for (std::uint32_t y = 0; y < grid->label_height; ++y) {
      grid->label_row(band, y, ink->labels, ink->gap, row);
      if (!sheet->write_row(row.data())) return fail(sheet->error());
    }
    Band entries(input, *grid, band);
    grid->clear_row(row, ink->gap);
    for (std::uint32_t y = 0; y < input.layout.header.height; ++y) {
      if (!entries.decode_next_row(row, scratch)) {
        return fail(options.file, "cannot read: " + system_error());
      }
      for (unsigned copy = 0; copy < grid->scale; ++copy) {
        if (!sheet->write_row(row.data())) return fail(sheet->error());
      }
    }
    if (!entries.report(band)) status = EXIT_FAILED;
  }
  if (!sheet->finish()) return fail(sheet->error());
  tell_layout(options, *grid);
  if (options.json) {
    std::printf("%s\n", look.text.c_str());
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
  return {command, [options] { return run_sheet(*options); }, [options] { return options->file; }};
}

}  // namespace vek_cli
