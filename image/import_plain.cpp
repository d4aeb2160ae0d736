/*
 * Decodes images whose pixels are stored uncompressed, one byte for each. A PGM has its header
 * parsed and its size compared with the expected one first; a raw image starts with its pixels.
 * Both then go through copy_pixels, which moves the image row by row from the ByteInput into a
 * DecodedRows. The header has to be consumed before that call, because input.consumed() then tells
 * how many of the file's bytes are not pixels.
 */
#include "image/import_plain.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "image/decoded_rows.h"
#include "image/system_error.h"

namespace image {

namespace {

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips blanks and # comments (to the end of their line) before a number of the header.
void skip_blanks_and_comments(ByteInput& input) {
  for (;;) {
    const int c = input.peek();
    if (is_space(c)) {
      input.next();
    } else if (c == '#') {
      // next() takes the newline too. The peek() test ends a comment cut off by the end of the
      // input, where no newline will come.
      while (input.next() != '\n' && input.peek() >= 0) {
      }
    } else {
      // At the end of the input peek() is negative, which matches neither case, so the loop stops
      // here too.
      return;
    }
  }
}

// A decimal number of the header, up to 2^32 - 1.
std::optional<std::uint32_t> header_number(ByteInput& input) {
  skip_blanks_and_comments(input);
  std::uint64_t value = 0;
  int digits = 0;
  while (input.peek() >= '0' && input.peek() <= '9') {
    value = value * 10 + static_cast<unsigned>(input.next() - '0');
    // Tested after each digit, so the 64-bit value cannot wrap: 99999999999 is refused at its
    // tenth digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

ImportResult refused(Size found, std::string message) {
  return {ImportStatus::refused, found, std::move(message), {}, {}};
}

ImportResult read_failed(const std::string& path, Size found) {
  return refused(found, path + ": cannot be read: " + system_error_text(errno));
}

std::string dimensions(Size size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Copies the `expected` image's bytes from `input` to `out`; `what` describes in a refusal
// what holds too few of them, `held` what the input had before them.
ImportResult copy_pixels(ByteInput& input, const vek::File& file, const std::string& path,
                         Size expected, std::uint64_t held_before, const std::string& what,
                         ImageOutput out) {
  // Widened before multiplying, since two 32-bit sides can give a product beyond 32 bits.
  const std::uint64_t needed = std::uint64_t{expected.width} * expected.height;
  const auto too_short = [&](std::uint64_t held) {
    return refused(expected, what + " holds " + std::to_string(held) + " bytes; " +
                                 dimensions(expected) + " needs " + std::to_string(needed));
  };
  // A file with a size can be refused before anything is written.
  if (const std::optional<std::uint64_t> size = file.is_regular() ? file.size() : std::nullopt;
      size && *size >= held_before && *size - held_before < needed) {
    // A PGM with 11 bytes of header and 58 in all holds 47, too few for 8 x 6.
    return too_short(*size - held_before);
  }
  DecodedRows rows(out, expected.width, expected.height);
  std::vector<std::uint8_t> row(expected.width);
  for (std::uint32_t y = 0; y < expected.height; ++y) {
    const std::size_t got = input.read(row.data(), row.size());
    // Asked before the length, as a read error can also leave the row short.
    if (input.failed()) return read_failed(path, expected);
    // The rows before y were whole: 8 x 6 with 47 bytes stops at y = 5 with got = 7, and 5 * 8 + 7
    // = 47.
    if (got < row.size()) return too_short(std::uint64_t{y} * expected.width + got);
    if (!rows.append_row(row.data())) {
      return {ImportStatus::write_failed,
              expected,
              path + ": cannot write the decoded image: " + system_error_text(errno),
              {},
              {}};
    }
  }
  if (!rows.finish()) {
    return {ImportStatus::write_failed,
            expected,
            path + ": cannot write the decoded image: " + system_error_text(errno),
            {},
            {}};
  }
  return {ImportStatus::done, expected, "", {}, {}};
}

}  // namespace

ImportResult import_pgm(ByteInput& input, const vek::File& file, const std::string& path,
                        Size expected, ImageOutput out) {
  const int p = input.next(), five = input.next();
  if (input.failed()) return read_failed(path, {});
  if (p != 'P' || five != '5') return refused({}, path + ": not a PGM image (P5)");
  const auto malformed = [&](const char* what) {
    // A read error also looks like a missing part of the header, so it is reported in place of the
    // malformed one.
    if (input.failed()) return read_failed(path, {});
    return refused({}, path + ": the PGM header is malformed: expected " + what);
  };
  if (!is_space(input.peek()) && input.peek() != '#') return malformed("a blank after P5");
  const std::optional<std::uint32_t> width = header_number(input);
  if (!width) return malformed("the width");
  const std::optional<std::uint32_t> height = header_number(input);
  if (!height) return malformed("the height");
  const std::optional<std::uint32_t> maxval = header_number(input);
  // The other values from 1 to 65535 are well formed; they are refused below with the size found.
  if (!maxval || *maxval == 0 || *maxval > 65535) return malformed("the maxval, from 1 to 65535");
  // Exactly one blank ends the header; the pixels follow it.
  if (!is_space(input.next())) return malformed("a blank after the maxval");
  const Size found{*width, *height};
  if (*maxval != 255) {
    return refused(found, path + ": the PGM maxval is " + std::to_string(*maxval) +
                              "; only 255 (8 bits a sample) can be read");
  }
  if (found != expected) {
    return {ImportStatus::wrong_size, found, path + " is " + dimensions(found), {}, {}};
  }
  return copy_pixels(input, file, path, expected, input.consumed(), path + "'s pixel data", out);
}

ImportResult import_raw(ByteInput& input, const vek::File& file, const std::string& path,
                        Size expected, ImageOutput out) {
  return copy_pixels(input, file, path, expected, input.consumed(), path, out);
}

}  // namespace image
