// The VEK container layout: header, address table, row records and the working block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vek {

/// Size of the header at file offset 0.
inline constexpr std::size_t HEADER_SIZE = 12;

/// `lead` value of a record that stands for a row of zero bytes only.
inline constexpr std::uint16_t EMPTY_ROW_MARKER = 0xFFFF;

/// Bytes of one address table slot.
inline constexpr std::size_t SLOT_SIZE = 4;

/// The largest offset a slot can hold.
inline constexpr std::uint64_t SLOT_LIMIT = 0xFFFFFFFF;

/// Most entries a table can hold: the header counts them in 16 bits.
inline constexpr std::size_t MAX_ENTRIES = 65535;

/// Reads a little-endian 16-bit value.
inline std::uint16_t load_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

/// Reads a little-endian 32-bit value.
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// Writes a little-endian 16-bit value.
inline void store_u16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

/// Writes a little-endian 32-bit value: the low 32 bits of `value`.
inline void store_u32(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

/// The fields of the 12-byte header that the tools use; bytes 0-3 and 10-11 mean nothing to them.
struct VekHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t entry_count = 0;
};

/// Decodes the header from its 12 bytes.
inline VekHeader decode_header(const std::uint8_t* bytes) {
  return {load_u16(bytes + 4), load_u16(bytes + 6), load_u16(bytes + 8)};
}

/// Header bytes 0-3 then 10-11, which the format leaves alone.
using HeaderPad = std::array<std::uint8_t, 6>;

/// Encodes the header into its 12 bytes, `pad` in the bytes the fields leave.
void encode_header(std::uint8_t* bytes, const VekHeader& header, const HeaderPad& pad);

/// The bytes of the 12-byte header that the fields leave.
HeaderPad decode_pad(const std::uint8_t* bytes);

/// File offset of the first byte after the address table: no entry may start before it.
inline std::uint64_t table_end(const VekHeader& header) {
  return HEADER_SIZE + SLOT_SIZE * std::uint64_t{header.entry_count};
}

/// The RAW image of one entry: `height` rows of `width` bytes, no header.
struct RawImage {
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  /// Bytes of the whole image, computed without wrap-around.
  std::uint64_t size() const { return std::uint64_t{width} * height; }
  /// Bytes of the longest encoding any image of this size can have: (4 + width) per row.
  std::uint64_t max_encoded_size() const { return (4 + std::uint64_t{width}) * height; }
};

/// The address table: `entry_count` little-endian 32-bit file offsets, one per entry.
class AddressTable {
 public:
  AddressTable() = default;
  AddressTable(const std::uint8_t* slots, std::uint16_t entry_count)
      : slots_(slots), entry_count_(entry_count) {}

  std::uint16_t entry_count() const { return entry_count_; }
  /// The offset held in slot `index`, which must be below entry_count().
  std::uint32_t slot(std::uint16_t index) const { return load_u32(slots_ + SLOT_SIZE * index); }
  /// The nearest offset in the table strictly greater than `offset`, or 0 when there is none
  /// (the entry at `offset` is the last one stored).
  std::uint64_t next_offset_after(std::uint64_t offset) const;

 private:
  const std::uint8_t* slots_ = nullptr;
  std::uint16_t entry_count_ = 0;
};

}  // namespace vek
