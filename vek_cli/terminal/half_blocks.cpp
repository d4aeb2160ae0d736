#include "vek_cli/terminal/half_blocks.h"

#include <algorithm>
#include <string>

namespace vek_cli {

namespace {

constexpr char UPPER_HALF[] = "\u2580";
constexpr char LOWER_HALF[] = "\u2584";
// Plain drawing's shades, darkest to lightest: on a dark terminal, more ink is more light.
constexpr char SHADES[] = ".:-=+*#%@";
constexpr unsigned SHADE_COUNT = sizeof SHADES - 1;

unsigned luminance(const image::Colour& colour) {
  return (299u * colour.red + 587u * colour.green + 114u * colour.blue) / 1000u;
}

void print_colour(std::FILE* out, const char* layer, const image::Colour& colour) {
  std::fprintf(out, "\033[%s;2;%u;%u;%um", layer, unsigned{colour.red}, unsigned{colour.green},
               unsigned{colour.blue});
}

}  // namespace

ScaledSize fit_to_columns(std::uint32_t width, std::uint32_t height, std::uint32_t columns) {
  if (width <= columns) return {width, height};
  const std::uint64_t rows = (std::uint64_t{height} * columns + width / 2) / width;
  return {columns, static_cast<std::uint32_t>(rows > 0 || height == 0 ? rows : 1)};
}

ScaledSize fit_to_view(std::uint32_t width, std::uint32_t height, std::uint32_t columns,
                       std::uint32_t lines) {
  if (width == 0 || width > columns) return fit_to_columns(width, height, columns);
  std::uint64_t scale = columns / width;
  // Two pixel rows a line: height × scale rows take (height × scale + 1) / 2 lines.
  if (lines > 0 && height > 0) scale = std::min<std::uint64_t>(scale, 2ull * lines / height);
  scale = std::max<std::uint64_t>(scale, 1);
  return {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

HalfBlockPainter::HalfBlockPainter(const image::Palette& palette, std::uint32_t width,
                                   std::uint32_t height, ScaledSize size, Drawing drawing)
    : palette_(palette),
      width_(width),
      height_(height),
      size_(size),
      drawing_(drawing),
      upper_(size.width),
      lower_(size.width) {}

void HalfBlockPainter::sample(const std::uint8_t* row, std::vector<std::uint8_t>& into) const {
  for (std::uint32_t x = 0; x < size_.width; ++x) {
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
    ++next_;
  }
}

void HalfBlockPainter::finish(std::FILE* out) {
  if (size_.height % 2 == 1) print_line(nullptr, out);
}

void HalfBlockPainter::print_plain_line(const std::uint8_t* lower, std::FILE* out) const {
  std::string line;
  for (std::uint32_t x = 0; x < size_.width; ++x) {
    const std::uint8_t top = upper_[x];
    const std::uint8_t bottom = lower != nullptr ? lower[x] : 0;
    if (top == 0 && bottom == 0) {
      line += ' ';
      continue;
    }
    // The cell's shade is the mean of its pixels that are not blank.
    const unsigned sum = (top != 0 ? luminance(palette_.colours[top]) : 0) +
                         (bottom != 0 ? luminance(palette_.colours[bottom]) : 0);
    const unsigned mean = top != 0 && bottom != 0 ? sum / 2 : sum;
    line += SHADES[mean * SHADE_COUNT / 256];
  }
  // Trailing blanks carry nothing in a file or a log.
  line.erase(line.find_last_not_of(' ') + 1);
  line += '\n';
  std::fputs(line.c_str(), out);
}

void HalfBlockPainter::print_line(const std::uint8_t* lower, std::FILE* out) const {
  if (drawing_ == Drawing::plain) {
    print_plain_line(lower, out);
    return;
  }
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
      std::fputs("\033[0m ", out);
    }
  }
  std::fputs("\033[0m\n", out);
}

}  // namespace vek_cli
