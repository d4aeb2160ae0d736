#include "support/vek_bytes.h"

#include <cstdio>

namespace vek::test {

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

void put_u16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

Bytes reference_record(const Bytes& row) {
  std::size_t first = 0;
  while (first < row.size() && row[first] == 0) ++first;
  Bytes out;
  if (first == row.size()) {
    put_u16(out, 0xFFFF);
    return out;
  }
  std::size_t last = row.size() - 1;
  while (row[last] == 0) --last;
  put_u16(out, static_cast<unsigned>(first));
  put_u16(out, static_cast<unsigned>(last - first + 1));
  out.insert(out.end(), row.begin() + static_cast<long>(first),
             row.begin() + static_cast<long>(last) + 1);
  return out;
}

Bytes reference_entry(const Bytes& image, unsigned width) {
  Bytes out;
  if (width == 0) return out;
  for (std::size_t at = 0; at < image.size(); at += width) {
    const Bytes record = reference_record(Bytes(image.begin() + static_cast<long>(at),
                                                image.begin() + static_cast<long>(at + width)));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

unsigned VekFile::add_entry(const Bytes& entry) {
  slots.push_back(static_cast<std::uint32_t>(body.size()));
  body.insert(body.end(), entry.begin(), entry.end());
  return static_cast<unsigned>(slots.size() - 1);
}

void set_slot(Bytes& file, unsigned index, std::uint32_t offset) {
  for (unsigned i = 0; i < 4; ++i)
    file[12 + 4 * index + i] = static_cast<std::uint8_t>(offset >> 8 * i);
}

Bytes VekFile::bytes() const {
  Bytes out(magic.begin(), magic.end());
  put_u16(out, width);
  put_u16(out, height);
  put_u16(out, static_cast<unsigned>(slots.size()));
  out.insert(out.end(), tail.begin(), tail.end());
  for (std::uint32_t slot : slots) put_u32(out, body_offset() + slot);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes sample_image(unsigned width, unsigned height, unsigned seed) {
  Bytes image(std::size_t{width} * height, 0);
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (unsigned y = 0; y < height; ++y) {
    if (width == 0 || next() % 5 == 0) continue;  // a blank row
    const unsigned left = next() % (width / 3 + 1);
    const unsigned right = next() % (width / 3 + 1);
    for (unsigned x = left; x + right < width; ++x) {
      const std::uint32_t r = next();
      image[std::size_t{y} * width + x] = r % 4 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8);
    }
  }
  return image;
}

std::string hex(const Bytes& data) {
  std::string out;
  char cell[4];
  for (std::uint8_t b : data) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

}  // namespace vek::test
