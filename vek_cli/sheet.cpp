// vek sheet FILE OUT.png: every entry in one PNG, a grid written one row of pixels at a time.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/writer.h"
#include "vek/row_cursor.h"
#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/image_options.h"
#include "vek_cli/sheet_grid.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

struct SheetOptions {
  std::string file;
  std::string out;
  unsigned columns = 0;  // 0: as square as can be
  unsigned scale = 1;
  LookOptions look;
};

// The entries of one band of the grid, each decoded as the band's rows go down.
class Band {
 public:
  Band(VekInput& input, const SheetGrid& grid, std::uint32_t band) : input_(input), grid_(grid) {
    const vek::Layout& layout = input.layout;
    for (std::uint32_t i = band * grid.columns; i < grid.entries && i < (band + 1) * grid.columns;
         ++i) {
      const auto index = static_cast<std::uint16_t>(i);
      std::string problem = vek::offset_problem(layout, index);
      cursors_.push_back(std::make_unique<vek::RowCursor>(
          input.file, layout.file_size, layout.header.width,
          problem.empty() ? layout.offsets[index] : layout.file_size));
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

int run_sheet(const SheetOptions& options) {
  const std::optional<image::Palette> palette = load_palette(options.look);
  if (!palette) return EXIT_FAILED;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  std::string error;
  const std::optional<SheetGrid> grid =
      plan_sheet(input.layout.header, options.columns, options.scale, error);
  if (!grid) return fail(options.file, error);

  const image::WriteOptions look{image::ImageFormat::png, *palette, options.look.opaque};
  const std::unique_ptr<image::ImageWriter> sheet =
      image::start_image(options.out, grid->sheet_width, grid->sheet_height, look, error);
  if (!sheet) return fail(error);
  std::vector<std::uint8_t> row(grid->sheet_width, 0);
  std::vector<std::uint8_t> scratch(input.layout.header.width);
  int status = EXIT_DONE;
  for (std::uint32_t band = 0; band < grid->bands; ++band) {
    if (band > 0) {
      std::fill(row.begin(), row.end(), 0);  // the gap between bands
      if (!sheet->write_row(row.data())) return fail(sheet->error());
    }
    Band entries(input, *grid, band);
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
  return {command, [options] { return run_sheet(*options); }};
}

}  // namespace vek_cli
