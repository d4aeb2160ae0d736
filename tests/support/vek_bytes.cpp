/*
 * Models the VEK format in memory, so that a tool's result can be compared with one worked out
 * separately. Encoding turns each row into a record and joins the records into an entry;
 * extraction and patching first pass the same header and table checks, then decode or place
 * records. The order of the checks decides which outcome a file with several defects gets. The
 * rest builds files and repeatable images, with slots kept relative to the body until the whole
 * file is put together.
 */
#include "support/vek_bytes.h"

#include <algorithm>
#include <cstdio>

namespace vek::test {

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

void put_u16(Bytes& out, unsigned value) {
  // The low byte goes first: 0x1234 is stored as 34 12.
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
  // A row of zeros, or one of no bytes, is the mark FF FF alone, with no length after it.
  if (first == row.size()) {
    put_u16(out, 0xFFFF);
    return out;
  }
  std::size_t last = row.size() - 1;
  while (row[last] == 0) --last;
  // Only the outer zeros are dropped. The row 00 00 05 00 07 00 has first 2 and last 4, giving 02
  // 00 03 00 05 00 07.
  put_u16(out, static_cast<unsigned>(first));
  put_u16(out, static_cast<unsigned>(last - first + 1));
  out.insert(out.end(), row.begin() + static_cast<long>(first),
             row.begin() + static_cast<long>(last) + 1);
  return out;
}

Bytes reference_entry(const Bytes& image, unsigned width, unsigned height) {
  Bytes out;
  for (std::size_t y = 0; y < height; ++y) {
    // `image` must hold at least `width` times `height` bytes; nothing is checked here.
    const auto row = image.begin() + static_cast<long>(y * width);
    const Bytes record = reference_record(Bytes(row, row + width));
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

namespace {

// The header and table checks both tools make, in their order. On success `offset` is the
// entry's offset.
Outcome locate(const Bytes& file, unsigned index, std::size_t& offset) {
  Bytes header(file.begin(),
               file.begin() + static_cast<long>(std::min<std::size_t>(12, file.size())));
  header.resize(12, 0);  // what a short file does not hold reads as zero
  const unsigned width = header[4] | header[5] << 8;
  const unsigned count = header[8] | header[9] << 8;
  // Tested before the table's size, so an empty file, whose header reads as zeros, gives no_memory
  // and not bad_format.
  if (4 * std::size_t{count} + width == 0) return Outcome::no_memory;
  const std::size_t table_end = 12 + 4 * std::size_t{count};
  // The whole table must be present, even when the wanted slot is: with 3 entries, a file under 24
  // bytes fails for index 0 too.
  if (file.size() < table_end) return Outcome::bad_format;
  if (index >= count) return Outcome::no_entry;
  const std::size_t slot = 12 + 4 * std::size_t{index};
  offset = 0;
  for (int i = 3; i >= 0; --i) offset = offset << 8 | file[slot + static_cast<unsigned>(i)];
  // An offset equal to the file's size passes here. Decoding then fails at the first row, while a
  // patch may write there.
  if (offset < table_end || offset > file.size()) return Outcome::bad_format;
  return Outcome::ok;
}

// Where the records from `at` that decode end: the start of the first that does not, or the
// end of the last row's.
std::size_t records_end(const Bytes& file, std::size_t at) {
  const auto u16 = [&file](std::size_t from) { return unsigned(file[from] | file[from + 1] << 8); };
  const unsigned width = u16(4), height = u16(6);
  for (unsigned y = 0; y < height; ++y) {
    // The two bytes of the mark are checked first, as a blank row at the very end of the file has
    // no length to read.
    if (at + 2 > file.size()) return at;
    const unsigned lead = u16(at);
    if (lead == 0xFFFF) {
      at += 2;
      continue;
    }
    if (at + 4 > file.size() || lead > width) return at;
    const unsigned run = u16(at + 2);
    if (lead + run > width || at + 4 + run > file.size()) return at;
    at += 4 + run;
  }
  return at;
}

}  // namespace

Extraction reference_extract(const Bytes& file, unsigned index) {
  Extraction out;
  std::size_t at = 0;
  out.outcome = locate(file, index, at);
  if (out.outcome != Outcome::ok) return out;
  // Each early return in the loop reports this outcome, with the rows decoded so far left in
  // `raw`.
  out.outcome = Outcome::bad_format;
  const auto u16 = [&file](std::size_t from) { return unsigned(file[from] | file[from + 1] << 8); };
  const unsigned width = u16(4), height = u16(6);
  for (unsigned y = 0; y < height; ++y) {
    if (at + 2 > file.size()) return out;
    const unsigned lead = u16(at);
    at += 2;
    if (lead == 0xFFFF) {
      out.raw.insert(out.raw.end(), width, 0);
      continue;
    }
    if (at + 2 > file.size() || lead > width) return out;
    const unsigned run = u16(at);
    at += 2;
    // The leading zeros go out before the run is checked, so they stay in `raw` if it fails. With
    // width 9, lead 2 and run 8, two zeros are added and then 10 > 9 stops the decoding.
    out.raw.insert(out.raw.end(), lead, 0);
    if (lead + run > width || at + run > file.size()) return out;
    out.raw.insert(out.raw.end(), file.begin() + static_cast<long>(at),
                   file.begin() + static_cast<long>(at + run));
    at += run;
    out.raw.insert(out.raw.end(), width - lead - run, 0);
  }
  out.outcome = Outcome::ok;
  return out;
}

Patch reference_patch(const Bytes& file, unsigned index, const Bytes& image, unsigned width,
                      unsigned height) {
  Patch out;
  // The result starts as an unchanged copy, which is what a refused patch must leave behind.
  out.file = file;
  Bytes header = file;
  header.resize(12, 0);
  // Sizes are compared modulo 65536, as the header has 16 bits for each: a stated width of 65545
  // matches 9. This comes before the table checks, so a wrong size wins over a bad table.
  if ((header[4] | header[5] << 8) != int(width % 65536) ||
      (header[6] | header[7] << 8) != int(height % 65536)) {
    out.outcome = Outcome::bad_source;
    return out;
  }
  std::size_t offset = 0;
  out.outcome = locate(file, index, offset);
  if (out.outcome != Outcome::ok) return out;
  width %= 65536;
  height %= 65536;
  // Only a short image is refused; bytes past the last row are ignored.
  if (image.size() < std::size_t{width} * height) {
    out.outcome = Outcome::bad_source;
    return out;
  }
  const Bytes encoding = reference_entry(image, width, height);
  const unsigned count = header[8] | header[9] << 8;
  std::size_t next = 0;
  bool overlapped = false;  // by the records of an entry stored below
  for (unsigned i = 0; i < count; ++i) {
    std::size_t other = 0;
    for (int b = 3; b >= 0; --b) other = other << 8 | file[12 + 4 * i + static_cast<unsigned>(b)];
    // Finds the nearest offset above the entry's own. Slots with the same offset do not limit it,
    // so entries that share a place change together. Zero means nothing is stored above.
    if (other > offset && (next == 0 || other < next)) next = other;
    // Offsets that point into the header or table are not decoded as entries.
    if (other >= 12 + 4 * std::size_t{count} && other < offset &&
        records_end(file, other) > offset) {
      overlapped = true;
    }
  }
  if (overlapped) {
    out.outcome = Outcome::no_room;
    out.needs = encoding.size();
    out.room = 0;
    return out;
  }
  // At offset 24 with the next entry at 40, an encoding of 20 bytes needs 20 and has 16. An entry
  // with none above it may grow past the end of the file.
  if (next != 0 && encoding.size() > next - offset) {
    out.outcome = Outcome::no_room;
    out.needs = encoding.size();
    out.room = next - offset;
    return out;
  }
  // The file never shrinks: after a shorter encoding, the old bytes behind it stay.
  out.file.resize(std::max(file.size(), offset + encoding.size()));
  std::copy(encoding.begin(), encoding.end(), out.file.begin() + static_cast<long>(offset));
  return out;
}

unsigned VekFile::add_entry(const Bytes& entry) {
  // The slot is taken before the body grows, so it marks where this entry starts.
  slots.push_back(static_cast<std::uint32_t>(body.size()));
  body.insert(body.end(), entry.begin(), entry.end());
  return static_cast<unsigned>(slots.size() - 1);
}

void set_slot(Bytes& file, unsigned index, std::uint32_t offset) {
  for (unsigned i = 0; i < 4; ++i)
    file[12 + 4 * index + i] = static_cast<std::uint8_t>(offset >> 8 * i);
}

std::uint32_t slot_of(const Bytes& file, unsigned index) {
  const std::size_t at = 12 + 4 * std::size_t{index};
  // The cast keeps the top byte's shift out of the sign bit of an int.
  return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                    static_cast<std::uint32_t>(file[at + 3]) << 24);
}

Bytes VekFile::bytes() const {
  Bytes out(magic.begin(), magic.end());
  put_u16(out, width);
  put_u16(out, height);
  put_u16(out, static_cast<unsigned>(slots.size()));
  out.insert(out.end(), tail.begin(), tail.end());
  // The body's offset depends on the number of slots, so it is added only now: with 3 slots the
  // body starts at 24 and position 10 becomes 34.
  for (std::uint32_t slot : slots) put_u32(out, body_offset() + slot);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes sample_image(unsigned width, unsigned height, unsigned seed) {
  Bytes image(std::size_t{width} * height, 0);
  // Seed 0 starts the state at 1; a state of zero would stay zero under the shifts below.
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (unsigned y = 0; y < height; ++y) {
    if (width == 0 || next() % 5 == 0) continue;  // a blank row
    // Each margin is at most a third of the width: for 9 both lie in 0 to 3, leaving at least 3
    // bytes between them.
    const unsigned left = next() % (width / 3 + 1);
    const unsigned right = next() % (width / 3 + 1);
    for (unsigned x = left; x + right < width; ++x) {
      const std::uint32_t r = next();
      image[std::size_t{y} * width + x] = r % 4 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8);
    }
  }
  return image;
}

std::vector<Bytes> sample_images(unsigned width, unsigned height, unsigned count,
                                 unsigned first_seed) {
  std::vector<Bytes> images;
  for (unsigned i = 0; i < count; ++i)
    images.push_back(sample_image(width, height, first_seed + i));
  return images;
}

VekFile canonical_file(unsigned width, unsigned height, const std::vector<Bytes>& images) {
  VekFile f;
  f.width = width;
  f.height = height;
  for (const Bytes& image : images) f.add_entry(reference_entry(image, width, height));
  return f;
}

VekFile three_entries(unsigned width, unsigned height) {
  VekFile f = canonical_file(width, height, sample_images(width, height, 2, 1));
  // The third slot repeats the first without adding to the body.
  f.slots.push_back(f.slots[0]);
  return f;
}

Bytes resized(Bytes data, std::size_t size) {
  data.resize(size);
  return data;
}

Bytes with_slot(Bytes file, unsigned index, std::uint32_t offset) {
  set_slot(file, index, offset);
  return file;
}

Bytes counting(std::size_t size) {
  Bytes data(size);
  // The second term keeps the pattern from repeating every 256 bytes: position 0 holds 0 and
  // position 256 holds 1.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

std::string hex(const Bytes& data) {
  std::string out;
  // Two digits, a space and the closing zero fill the cell exactly.
  char cell[4];
  for (std::uint8_t b : data) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

}  // namespace vek::test
