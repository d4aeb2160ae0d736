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

RowRecord canonical_record(const std::uint8_t* row, std::uint16_t width) {
  const std::size_t lead = first_non_zero(row, width);
  if (lead == width) return {};
  const std::size_t end = lead + end_of_non_zero(row + lead, width - lead);
  return {static_cast<std::uint16_t>(lead), static_cast<std::uint16_t>(end - lead), row + lead};
}

std::size_t encode_row(const std::uint8_t* row, std::uint16_t width, Writer& vek) {
  const RowRecord record = canonical_record(row, width);
  std::uint8_t fields[4];
  store_u16(fields, record.lead);
  if (record.lead == EMPTY_ROW_MARKER) {
    vek.append(fields, 2);
  } else {
    store_u16(fields + 2, record.run_length);
    vek.append(fields, 4);
    vek.append(record.run_bytes, record.run_length);
  }
  return record_size(record);
}

DecodeStatus decode_row(Reader& vek, Writer& raw, std::uint16_t width, const std::uint8_t* zeros) {
  const auto cut_short = [&vek] {
    return vek.failed() ? DecodeStatus::read_failed : DecodeStatus::bad_format;
  };
  const std::uint8_t* field = vek.take(2);
  if (field == nullptr) return cut_short();
  const std::uint16_t lead = load_u16(field);
  if (lead == EMPTY_ROW_MARKER) {
    raw.append(zeros, width);
    return DecodeStatus::appended;
  }
  field = vek.take(2);
  if (field == nullptr) return cut_short();
  const std::uint16_t run_length = load_u16(field);
  if (lead > width) return DecodeStatus::bad_format;
  raw.append(zeros, lead);
  // Tested after the lead is out, as it always was; a run that would carry the row past its
  // width is refused here too, so that every row appended is exactly `width` bytes.
  if (run_length > width - lead) return DecodeStatus::bad_format;
  const std::uint8_t* run = vek.take(run_length);
  if (run == nullptr) return cut_short();
  raw.append(run, run_length);
  raw.append(zeros, width - lead - run_length);
  return DecodeStatus::appended;
}

}  // namespace vek
