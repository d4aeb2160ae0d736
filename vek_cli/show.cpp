// vek show FILE ENTRY: the entry drawn in the terminal, two pixel rows a line of text; in
// colour on a terminal, in plain characters into a file or a pipe.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vek/row_cursor.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/terminal/half_blocks.h"

namespace vek_cli {

namespace {

struct ShowOptions {
  std::string file;
  std::string entry;
  LookOptions look;
  unsigned width = 0;  // 0: the terminal's
  std::string color = "auto";
};

constexpr unsigned DEFAULT_COLUMNS = 80;

// Where the picture must fit: columns, and lines when a terminal says how many it has.
struct View {
  std::uint32_t columns = DEFAULT_COLUMNS;
  std::uint32_t lines = 0;  // 0: no limit
};

// --width, else the terminal's size (leaving a line for the prompt), else COLUMNS, else 80.
View view_for(unsigned width) {
  if (width > 0) return {width, 0};
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return {size.ws_col, size.ws_row > 1 ? size.ws_row - 1u : 0u};
  }
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(columns, &end, 10);
    if (*columns >= '0' && *columns <= '9' && *end == '\0' && value > 0 && value <= 65535) {
      return {static_cast<std::uint32_t>(value), 0};
    }
  }
  return {};
}

// As ls and grep do: colour on a terminal, unless NO_COLOR is set (and not empty) or the
// terminal is dumb; --color=always or never overrides both.
Drawing drawing_for(const std::string& color) {
  if (color == "always") return Drawing::colour;
  if (color == "never") return Drawing::plain;
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  const bool wanted = ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0') &&
                      (term == nullptr || std::string(term) != "dumb");
  return wanted ? Drawing::colour : Drawing::plain;
}

int run_show(const ShowOptions& options) {
  const std::optional<PaletteChoice> chosen = choose_look_palette(options.look, options.file);
  if (!chosen) return EXIT_FAILED;
  const image::Palette* palette = &chosen->palette;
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

  tell_palette(*chosen, false);
  const View view = view_for(options.width);
  const ScaledSize size =
      fit_to_view(layout.header.width, layout.header.height, view.columns, view.lines);
  vek::RowCursor cursor(input.file, layout.file_size, layout.header.width, layout.offsets[*index]);
  HalfBlockPainter painter(*palette, layout.header.width, layout.header.height, size,
                           drawing_for(options.color));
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
  CLI::App* command = vek.add_subcommand(
      "show", "Draw an entry in the terminal: in 24-bit colour, or plain characters in a file");
  command->add_option("FILE", options->file, "The VEK file")->required();
  command->add_option("ENTRY", options->entry, "The entry's number, from 0")->required();
  add_palette_option(*command, options->look);
  command
      ->add_option("--width", options->width,
                   "Text columns to fit the entry in (default: the terminal's, else $COLUMNS, "
                   "else 80)")
      ->check(CLI::Range(1u, 65535u));
  command
      ->add_option("--color", options->color,
                   "always, never or auto (the default: colour on a terminal, unless NO_COLOR "
                   "is set or TERM is dumb)")
      ->check(CLI::IsMember({"always", "never", "auto"}));
  return {command, [options] { return run_show(*options); }};
}

}  // namespace vek_cli
