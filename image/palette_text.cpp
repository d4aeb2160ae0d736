/*
 * Turns the bytes of two text palette formats into a Palette, or into one error message that
 * starts with the given name. Both parsers split the input into trimmed lines, check the first
 * one, then take three numbers off the front of each colour line. The lines are views into the
 * caller's bytes, which must stay alive and unchanged during a parse. The looks_like tests compare
 * only leading bytes, so they can accept input whose first line goes on after the magic, which the
 * parser then refuses.
 */
#include "image/palette_text.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace image {

namespace {

constexpr std::string_view JASC_MAGIC = "JASC-PAL";
constexpr std::string_view GIMP_MAGIC = "GIMP Palette";

// '\n' is left out because lines_of splits on it; '\r' counts, which is how the CR of a CR LF end
// gets trimmed away.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The file's lines, without their ends (LF or CR LF) and surrounding blanks.
std::vector<std::string_view> lines_of(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final newline adds no empty line: "a\n" gives one line, "a\n\nb" three. Blank lines inside
  // the text are kept, so an index plus one is the line number in the file. Empty input gives no
  // lines at all.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// A line as a message shows it: quoted, cut at 40 characters, anything unprintable as '?'.
std::string quoted(std::string_view line) {
  std::string out = "\"";
  for (std::size_t i = 0; i < line.size() && i < 40; ++i) {
    const char c = line[i];
    // Bytes above 127 fail this test whether char is signed (below ' ') or unsigned (above '~').
    out += c >= ' ' && c <= '~' ? c : '?';
  }
  if (line.size() > 40) out += "...";
  return out + "\"";
}

// `index` counts from 0, the message from 1. It may lie past the last line, to name a line that is
// absent.
std::string at_line(const std::string& name, std::size_t index) {
  return name + ": line " + std::to_string(index + 1) + ": ";
}

// The next word of `text`, taken off its front.
std::string_view next_word(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  // Empty when no word is left, which decimal refuses.
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

std::optional<unsigned> decimal(std::string_view word) {
  unsigned value = 0;
  const auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be digits: from_chars stops early at "12a" and takes no sign for an
  // unsigned type, so "-1" and "+1" fail too. A number too large for unsigned also gives no value.
  if (word.empty() || problem != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

// "r g b" at the front of `line`, taking the three numbers off it.
std::optional<Colour> colour_at_front(std::string_view& line, const std::string& where,
                                      std::string_view expected, std::string& error) {
  // next_word shortens `line`, so the full text is kept for the message.
  const std::string_view whole = line;
  unsigned values[3];
  for (unsigned& value : values) {
    const std::string_view word = next_word(line);
    const std::optional<unsigned> number = decimal(word);
    if (!number) {
      error = where + "expected " + std::string(expected) + ", found " + quoted(whole);
      return std::nullopt;
    }
    // Checked before the cast to 8 bits below, which would turn 256 into 0.
    if (*number > 255) {
      error = where + std::string(word) + " is out of range: colour values go from 0 to 255";
      return std::nullopt;
    }
    value = *number;
  }
  return Colour{static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
                static_cast<std::uint8_t>(values[2])};
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
}

Palette black_palette(const std::string& name) {
  Palette palette;
  palette.name = name;
  return palette;
}

}  // namespace

bool looks_like_jasc(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, JASC_MAGIC);
}

bool looks_like_gimp(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, GIMP_MAGIC);
}

// Goes strictly by line position, so a blank line between colours is an error, while blank lines
// after the last one are accepted.
std::optional<Palette> parse_jasc(std::span<const std::uint8_t> bytes, const std::string& name,
                                  std::string& error) {
  const std::vector<std::string_view> lines = lines_of(bytes);
  if (lines.empty() || lines[0] != JASC_MAGIC) {
    error = at_line(name, 0) + "expected \"JASC-PAL\", found " +
            quoted(lines.empty() ? std::string_view() : lines[0]);
    return std::nullopt;
  }
  if (lines.size() < 2 || lines[1] != "0100") {
    error = at_line(name, 1) + "expected the version \"0100\", found " +
            quoted(lines.size() < 2 ? std::string_view() : lines[1]);
    return std::nullopt;
  }
  // The size test comes first so that a short file never indexes past its lines. The upper limit
  // of 256 also bounds the writes to `palette.colours`.
  const std::optional<unsigned> count = lines.size() < 3 ? std::nullopt : decimal(lines[2]);
  if (!count || *count < 1 || *count > 256) {
    error = at_line(name, 2) + "expected the number of colours, from 1 to 256, found " +
            quoted(lines.size() < 3 ? std::string_view() : lines[2]);
    return std::nullopt;
  }
  Palette palette = black_palette(name);
  for (unsigned i = 0; i < *count; ++i) {
    // Three header lines come first: with a count of 2, the colours are at indices 3 and 4, and
    // the check for extra lines starts at 5.
    const std::size_t index = 3 + i;
    if (index >= lines.size()) {
      error = name + ": holds " + std::to_string(i) + " colours; its header says " +
              std::to_string(*count);
      return std::nullopt;
    }
    std::string_view line = lines[index];
    const std::optional<Colour> colour =
        colour_at_front(line, at_line(name, index), "a colour \"red green blue\"", error);
    if (!colour) return std::nullopt;
    // `line` now holds only what follows the third number: "1 2 3 4" leaves " 4" and is refused.
    if (!trimmed(line).empty()) {
      error = at_line(name, index) + "expected a colour \"red green blue\", found " +
              quoted(lines[index]);
      return std::nullopt;
    }
    palette.colours[i] = *colour;
  }
  for (std::size_t index = 3 + *count; index < lines.size(); ++index) {
    if (!lines[index].empty()) {
      error = at_line(name, index) + "more colours than the " + std::to_string(*count) +
              " its header says";
      return std::nullopt;
    }
  }
  return palette;
}

std::optional<Palette> parse_gimp(std::span<const std::uint8_t> bytes, const std::string& name,
                                  std::string& error) {
  const std::vector<std::string_view> lines = lines_of(bytes);
  if (lines.empty() || lines[0] != GIMP_MAGIC) {
    error = at_line(name, 0) + "expected \"GIMP Palette\", found " +
            quoted(lines.empty() ? std::string_view() : lines[0]);
    return std::nullopt;
  }
  Palette palette = black_palette(name);
  std::size_t count = 0;
  for (std::size_t index = 1; index < lines.size(); ++index) {
    std::string_view line = lines[index];
    if (line.empty() || line.front() == '#') continue;
    // Skipped only before the first colour; later, such a line is parsed as a colour and fails on
    // its first word.
    if (count == 0 && (line.starts_with("Name:") || line.starts_with("Columns:"))) continue;
    // Tested after the skips, so comments and blank lines may follow the 256th colour, and before
    // the store, so `count` stays a valid index.
    if (count == 256) {
      error = at_line(name, index) + "more than 256 colours";
      return std::nullopt;
    }
    // The rest of the line, after the three numbers, is the colour's name.
    const std::optional<Colour> colour =
        colour_at_front(line, at_line(name, index), "a colour \"red green blue [name]\"", error);
    if (!colour) return std::nullopt;
    palette.colours[count++] = *colour;
  }
  if (count == 0) {
    error = name + ": holds no colours";
    return std::nullopt;
  }
  return palette;
}

}  // namespace image
