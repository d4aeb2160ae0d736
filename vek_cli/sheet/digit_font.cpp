/*
 * Draws text one pixel row at a time from a small bit table, each character taking a cell of equal
 * width; one that is no digit leaves its cell blank.
 */
#include "vek_cli/sheet/digit_font.h"

#include <array>

namespace vek_cli {

namespace {

// Each digit's rows from the top, the top three bits of each the columns from the left.
constexpr std::array<std::array<std::uint8_t, DIGIT_HEIGHT>, 10> GLYPHS = {{
    {0b111, 0b101, 0b101, 0b101, 0b111},  // 0
    {0b010, 0b110, 0b010, 0b010, 0b111},  // 1
    {0b111, 0b001, 0b111, 0b100, 0b111},  // 2
    {0b111, 0b001, 0b111, 0b001, 0b111},  // 3
    {0b101, 0b101, 0b111, 0b001, 0b001},  // 4
    {0b111, 0b100, 0b111, 0b001, 0b111},  // 5
    {0b111, 0b100, 0b111, 0b101, 0b111},  // 6
    {0b111, 0b001, 0b001, 0b001, 0b001},  // 7
    {0b111, 0b101, 0b111, 0b101, 0b111},  // 8
    {0b111, 0b101, 0b111, 0b001, 0b111},  // 9
}};

}  // namespace

bool digit_pixel(char digit, std::uint32_t x, std::uint32_t y) {
  if (digit < '0' || digit > '9' || x >= DIGIT_WIDTH || y >= DIGIT_HEIGHT) return false;
  // Column 0 is the highest of the three bits, hence the reversed shift.
  return (GLYPHS[static_cast<std::size_t>(digit - '0')][y] >> (DIGIT_WIDTH - 1 - x) & 1) != 0;
}

std::uint32_t text_width(const std::string& text) {
  // No space follows the last digit: "120" is 3 * 4 - 1 = 11 wide. Empty text is handled apart, as
  // 0 - 1 would wrap.
  return text.empty() ? 0 : static_cast<std::uint32_t>(text.size()) * DIGIT_ADVANCE - 1;
}

void draw_text_row(const std::string& text, std::uint32_t y, std::uint8_t ink, std::uint8_t* out,
                   std::uint32_t room) {
  for (std::uint32_t x = 0; x < text_width(text) && x < room; ++x) {
    // In "42", x = 5 is column 1 of the second digit; column 3 is the space, where digit_pixel
    // gives false.
    if (digit_pixel(text[x / DIGIT_ADVANCE], x % DIGIT_ADVANCE, y)) out[x] = ink;
  }
}

}  // namespace vek_cli
