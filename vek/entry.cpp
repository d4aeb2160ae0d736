#include "vek/entry.h"

namespace vek {

namespace {

ReadStatus read_exactly(File& vek, std::uint8_t* buffer, std::size_t size) {
  const std::optional<std::size_t> got = vek.read(buffer, size);
  if (!got) return ReadStatus::failed;
  return *got == size ? ReadStatus::complete : ReadStatus::cut_short;
}

// The worse of two reads: a failure outweighs a short file.
ReadStatus worse(ReadStatus a, ReadStatus b) {
  return a > b ? a : b;
}

}  // namespace

HeaderRead read_header(File& vek) {
  std::uint8_t bytes[HEADER_SIZE] = {};
  const ReadStatus status = read_exactly(vek, bytes, HEADER_SIZE);
  return {decode_header(bytes), status};
}

ReadStatus read_address_table(File& vek, std::uint16_t entry_count, WorkingBlock& block) {
  return read_exactly(vek, block.table_bytes(), SLOT_SIZE * std::size_t{entry_count});
}

bool seek_entry(File& vek, const AddressTable& table, std::uint16_t index) {
  return vek.seek(table.slot(index));
}

LocateStatus locate_entry(File& vek, const HeaderRead& head, std::uint16_t index,
                          WorkingBlock& block, EntryPlace& place) {
  const VekHeader& header = head.header;
  // A header that could not be read is not an empty one (such as a directory's).
  if (head.status == ReadStatus::failed) return LocateStatus::read_failed;
  if (!block.allocate(header)) return LocateStatus::no_memory;
  // A file that ends in its header ends before its table, so the table read adds nothing then.
  const ReadStatus table = head.status == ReadStatus::complete
                               ? read_address_table(vek, header.entry_count, block)
                               : head.status;
  switch (worse(head.status, table)) {
    case ReadStatus::failed:
      return LocateStatus::read_failed;
    case ReadStatus::cut_short:
      return LocateStatus::bad_format;
    case ReadStatus::complete:
      break;
  }
  if (index >= header.entry_count) return LocateStatus::no_entry;
  const AddressTable slots = block.table();
  place.offset = slots.slot(index);
  const std::optional<std::uint64_t> file_size = vek.size();
  if (!file_size) return LocateStatus::read_failed;
  // An entry may start right at the end of the file: one that stores no bytes.
  if (place.offset < table_end(header) || place.offset > *file_size) {
    return LocateStatus::bad_format;
  }
  place.next_offset = slots.next_offset_after(place.offset);
  place.file_size = *file_size;
  if (!seek_entry(vek, slots, index)) return LocateStatus::read_failed;
  return LocateStatus::found;
}

}  // namespace vek
