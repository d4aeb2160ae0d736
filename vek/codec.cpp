#include "vek/codec.h"

#include <bit>
#include <cstring>

namespace vek {

namespace {

using Word = std::uint64_t;
constexpr std::size_t WORD = sizeof(Word);

Word load_word(const std::uint8_t* p) {
  Word w;
  std::memcpy(&w, p, WORD);
  return w;
}

// The index of the first non-zero byte, or `size` when there is none. Whole words are tested
// at a time; margins run to thousands of bytes.
std::size_t first_non_zero(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 * WORD <= size; i += 4 * WORD) {
      if ((load_word(p + i) | load_word(p + i + WORD) | load_word(p + i + 2 * WORD) |
           load_word(p + i + 3 * WORD)) != 0) {
        break;
      }
    }
    for (; i + WORD <= size; i += WORD) {
      if (const Word w = load_word(p + i); w != 0) return i + std::countr_zero(w) / 8;
    }
  }
  while (i < size && p[i] == 0) ++i;
  return i;
}

// One past the last non-zero byte of p[0..size), which holds at least one non-zero byte.
std::size_t end_of_non_zero(const std::uint8_t* p, std::size_t size) {
  std::size_t end = size;
  if constexpr (std::endian::native == std::endian::little) {
    for (; end >= 4 * WORD; end -= 4 * WORD) {
      const std::uint8_t* q = p + end - 4 * WORD;
      if ((load_word(q) | load_word(q + WORD) | load_word(q + 2 * WORD) |
           load_word(q + 3 * WORD)) != 0) {
        break;
      }
    }
    for (; end >= WORD; end -= WORD) {
      if (const Word w = load_word(p + end - WORD); w != 0) return end - std::countl_zero(w) / 8;
    }
  }
  while (p[end - 1] == 0) --end;
  return end;
}

}  // namespace

RowRecord encode_row(const std::uint8_t* row, std::uint16_t width) {
  const std::size_t lead = first_non_zero(row, width);
  if (lead == width) return {};
  const std::size_t end = lead + end_of_non_zero(row + lead, width - lead);
  return {static_cast<std::uint16_t>(lead), static_cast<std::uint16_t>(end - lead), row + lead};
}

std::size_t store_fields(const RowRecord& record, std::uint8_t* out) {
  store_u16(out, record.lead);
  if (record.lead == EMPTY_ROW_MARKER) return 2;
  store_u16(out + 2, record.run_length);
  return 4;
}

RowDecode decode_row(const std::uint8_t* bytes, std::size_t available, std::uint16_t width) {
  RowDecode result;
  if (available < 2) return result;
  const std::uint16_t lead = load_u16(bytes);
  if (lead == EMPTY_ROW_MARKER) return {DecodeStatus::row, {}, 2, 0};
  if (available < 4) return result;
  const std::uint16_t run_length = load_u16(bytes + 2);
  if (lead > width) {
    result.status = DecodeStatus::bad_format;
    return result;
  }
  // From here on the row's lead is out; a run that would carry the row past its width is
  // refused as firmly as one longer than the row, so every row is exactly `width` bytes.
  result.zeros_left = lead;
  if (run_length > width - lead) {
    result.status = DecodeStatus::bad_format;
    return result;
  }
  if (available - 4 < run_length) return result;
  return {DecodeStatus::row, {lead, run_length, bytes + 4}, 4 + std::size_t{run_length}, 0};
}

}  // namespace vek
