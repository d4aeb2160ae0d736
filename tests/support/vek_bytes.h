// Test data: VEK files and RAW images built byte by byte, independently of the library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vek::test {

using Bytes = std::vector<std::uint8_t>;

/// Bytes from a list of values, for the tables of cases.
Bytes bytes(std::initializer_list<int> values);

/// Appends `value` as little-endian 16 or 32 bits.
void put_u16(Bytes& out, unsigned value);
void put_u32(Bytes& out, std::uint32_t value);

/// The canonical encoding of one row, written out the plain way.
Bytes reference_record(const Bytes& row);

/// The canonical encoding of a whole image of `height` rows of `width` bytes.
Bytes reference_entry(const Bytes& image, unsigned width, unsigned height);

/// The outcome a run must have, as the tools' messages name it.
enum class Outcome { ok, bad_source, no_memory, bad_format, no_entry, no_room };

/// What taking entry `index` out of `file` must give, found the plain way: the outcome, and
/// the bytes the RAW file holds afterwards either way.
struct Extraction {
  Outcome outcome = Outcome::ok;
  Bytes raw;
};
Extraction reference_extract(const Bytes& file, unsigned index);

/// What patching entry `index` of `file` with `image`, stated as `width` × `height`, must give:
/// refused for no room when the encoding passes the next greater offset, or when the records
/// of an entry stored below run into the entry's place (a room of 0).
struct Patch {
  Outcome outcome = Outcome::ok;
  Bytes file;               ///< the VEK file afterwards
  std::uint64_t needs = 0;  ///< for no_room: the encoding's length
  std::uint64_t room = 0;   ///< for no_room: the entry's room
};
Patch reference_patch(const Bytes& file, unsigned index, const Bytes& image, unsigned width,
                      unsigned height);

/// A VEK file under construction: a header, then a table, then the body holding the entries.
/// Slots are kept as positions in the body and become file offsets in bytes().
struct VekFile {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint32_t> slots;
  Bytes body;
  Bytes magic = {'V', 'E', 'K', '1'};  ///< header bytes 0-3
  Bytes tail = {0xAB, 0xCD};           ///< header bytes 10-11

  /// Appends an entry's bytes to the body and a slot pointing at them; gives the slot's index.
  unsigned add_entry(const Bytes& entry);
  /// File offset of the body's first byte.
  std::uint32_t body_offset() const { return static_cast<std::uint32_t>(12 + 4 * slots.size()); }
  /// The whole file.
  Bytes bytes() const;
};

/// A file built for a test, beside the image each of its entries decodes to.
struct SampleFile {
  std::vector<Bytes> images;
  Bytes file;
};

/// Overwrites slot `index` of a built file with `offset`.
void set_slot(Bytes& file, unsigned index, std::uint32_t offset);
/// The offset slot `index` of a built file holds.
std::uint32_t slot_of(const Bytes& file, unsigned index);

/// A deterministic image with blank margins, zero bytes inside the runs and blank rows.
Bytes sample_image(unsigned width, unsigned height, unsigned seed);
/// `count` sample images of `width` × `height`, of the seeds `first_seed` and on.
std::vector<Bytes> sample_images(unsigned width, unsigned height, unsigned count,
                                 unsigned first_seed);

/// A file of `width` × `height` entries holding `images` in order, each canonically encoded.
VekFile canonical_file(unsigned width, unsigned height, const std::vector<Bytes>& images);
/// Three entries of `width` × `height` showing sample images 1, 2 and 1: entries 0 and 2 share
/// the first place, entry 1 is stored last.
VekFile three_entries(unsigned width, unsigned height);

/// `data` cut or padded with zeros to `size` bytes.
Bytes resized(Bytes data, std::size_t size);
/// `file` with slot `index` set to `offset`.
Bytes with_slot(Bytes file, unsigned index, std::uint32_t offset);
/// `size` bytes that differ from their neighbours, for tests of buffering.
Bytes counting(std::size_t size);

/// A string of the bytes, for messages.
std::string hex(const Bytes& data);

}  // namespace vek::test
