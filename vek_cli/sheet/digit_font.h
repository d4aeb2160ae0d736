// A bitmap font of the ten digits, 3 × 5 pixels each, drawn by the program itself: the labels
// of a sheet need no font library.
#pragma once

#include <cstdint>
#include <string>

namespace vek_cli {

/// A digit's size in pixels.
inline constexpr std::uint32_t DIGIT_WIDTH = 3;
inline constexpr std::uint32_t DIGIT_HEIGHT = 5;
/// From one digit's left to the next one's: its width and a column of space.
inline constexpr std::uint32_t DIGIT_ADVANCE = DIGIT_WIDTH + 1;

/// True where digit `digit` ('0' to '9') has ink at column `x`, row `y` of its box.
bool digit_pixel(char digit, std::uint32_t x, std::uint32_t y);

/// The width in pixels of `text`, its digits a column of space apart.
std::uint32_t text_width(const std::string& text);

/// Writes row `y` (0 to DIGIT_HEIGHT - 1) of `text` at `out` as `ink` where a digit has ink,
/// at most `room` pixels of it; the rest is left as it is.
void draw_text_row(const std::string& text, std::uint32_t y, std::uint8_t ink, std::uint8_t* out,
                   std::uint32_t room);

}  // namespace vek_cli
