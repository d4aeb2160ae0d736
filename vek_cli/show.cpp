// vek show FILE ENTRY: the entry drawn in the terminal, two pixel rows a line of text.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vek/row_cursor.h"
#include "vek_cli/command.h"
#include "vek_cli/diagnostics.h"
#include "vek_cli/entry_list.h"
#include "vek_cli/half_blocks.h"
#include "vek_cli/image_options.h"
#include "vek_cli/vek_input.h"

namespace vek_cli {

namespace {

struct ShowOptions {
  std::string file;
  std::string entry;
  LookOptions look;
  unsigned width = 0;  // 0: the terminal's
};

constexpr unsigned DEFAULT_COLUMNS = 80;

unsigned terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DEFAULT_COLUMNS;
}

int run_show(const ShowOptions& options) {
  const std::optional<image::Palette> palette = load_palette(options.look);
  if (!palette) return EXIT_FAILED;
  VekInput input = open_vek(options.file);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  const vek::Layout& layout = input.layout;
  std::string error;
  const std::optional<std::uint16_t> index =
      parse_entry(options.entry, layout.header.entry_count, error);
  if (!index) return usage_error(options.file, error);
  const std::string entry = "entry " + std::to_string(*index) + ": ";
  const std::string off_file = vek::offset_problem(layout, *index);
  if (!off_file.empty()) return fail(options.file, entry + off_file);

  const ScaledSize size = fit_to_columns(layout.header.width, layout.header.height,
                                         options.width > 0 ? options.width : terminal_columns());
  vek::RowCursor cursor(input.file, layout.file_size, layout.header.width, layout.offsets[*index]);
  HalfBlockPainter painter(*palette, layout.header.width, layout.header.height, size);
  std::vector<std::uint8_t> row(layout.header.width);
  for (std::uint32_t y = 0; y < layout.header.height; ++y) {
    const vek::CursorStatus status = cursor.next_row(row.data());
    if (status == vek::CursorStatus::read_failed) {
      return fail(options.file, "cannot read: " + system_error());
    }
    if (status != vek::CursorStatus::row) return fail(options.file, entry + cursor.problem());
    painter.take_row(y, row.data(), stdout);
  }
  painter.finish(stdout);
  return after_output(EXIT_DONE);
}

}  // namespace

Command add_show(CLI::App& vek) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = vek.add_subcommand("show", "Draw an entry in the terminal, in 24-bit colour");
  command->add_option("FILE", options->file, "The VEK file")->required();
  command->add_option("ENTRY", options->entry, "The entry's number, from 0")->required();
  add_palette_option(*command, options->look);
  command
      ->add_option("--width", options->width,
                   "Text columns to fit the entry in (default: the terminal's, else 80)")
      ->check(CLI::Range(1u, 65535u));
  return {command, [options] { return run_show(*options); }};
}

}  // namespace vek_cli
