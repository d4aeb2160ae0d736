/*
 * Scales an image down to a text width and prints it as rows stream by once, without holding the
 * whole picture. take_row samples the source rows that the scaled image shows, even scaled rows
 * into upper_ and odd ones into lower_, and each odd row completes a line of text. finish must
 * follow the last row, because an odd scaled height leaves upper_ filled but not yet printed.
 */
#include "vek_cli/half_blocks.h"

namespace vek_cli {

namespace {

constexpr char UPPER_HALF[] = "\u2580";
constexpr char LOWER_HALF[] = "\u2584";

void print_colour(std::FILE* out, const char* layer, const image::Colour& colour) {
  std::fprintf(out, "\033[%s;2;%u;%u;%um", layer, unsigned{colour.red}, unsigned{colour.green},
               unsigned{colour.blue});
}

}  // namespace

ScaledSize fit_to_columns(std::uint32_t width, std::uint32_t height, std::uint32_t columns) {
  if (width <= columns) return {width, height};
  // Rounds to the nearest row: 100 × 50 at 40 columns gives (2000 + 50) / 100 = 20. A very wide
  // image can round to 0, so the next line keeps one row.
  const std::uint64_t rows = (std::uint64_t{height} * columns + width / 2) / width;
  return {columns, static_cast<std::uint32_t>(rows > 0 || height == 0 ? rows : 1)};
}

HalfBlockPainter::HalfBlockPainter(const image::Palette& palette, std::uint32_t width,
                                   std::uint32_t height, ScaledSize size)
    : palette_(palette),
      width_(width),
      height_(height),
      size_(size),
      upper_(size.width),
      lower_(size.width) {}

void HalfBlockPainter::sample(const std::uint8_t* row, std::vector<std::uint8_t>& into) const {
  for (std::uint32_t x = 0; x < size_.width; ++x) {
    // The 64-bit product cannot overflow, and x < size_.width keeps the index below width_.
    into[x] = row[std::uint64_t{x} * width_ / size_.width];
  }
}

void HalfBlockPainter::take_row(std::uint32_t y, const std::uint8_t* row, std::FILE* out) {
  // Nearest neighbour: scaled row r shows source row r × height / scaled height, which only
  // grows with r, so the source rows can stream by once.
  while (next_ < size_.height && std::uint64_t{next_} * height_ / size_.height == y) {
    if (next_ % 2 == 0) {
      sample(row, upper_);
    } else {
      sample(row, lower_);
      print_line(lower_.data(), out);
    }
    // Moves on only when its source row arrives, so a skipped y would leave every later row
    // unmatched.
    ++next_;
  }
}

void HalfBlockPainter::finish(std::FILE* out) {
  if (size_.height % 2 == 1) print_line(nullptr, out);
}

void HalfBlockPainter::print_line(const std::uint8_t* lower, std::FILE* out) const {
  for (std::uint32_t x = 0; x < size_.width; ++x) {
    const std::uint8_t top = upper_[x];
    const std::uint8_t bottom = lower != nullptr ? lower[x] : 0;
    if (top != 0 && bottom != 0) {
      print_colour(out, "38", palette_.colours[top]);
      print_colour(out, "48", palette_.colours[bottom]);
      std::fputs(UPPER_HALF, out);
    } else if (top != 0 || bottom != 0) {
      // One half blank: the terminal's own background shows there, the other half is drawn.
      std::fputs("\033[49m", out);
      print_colour(out, "38", palette_.colours[top != 0 ? top : bottom]);
      std::fputs(top != 0 ? UPPER_HALF : LOWER_HALF, out);
    } else {
      // Resets first, since the cell before may have left a background colour set.
      std::fputs("\033[0m ", out);
    }
  }
  std::fputs("\033[0m\n", out);
}

}  // namespace vek_cli
