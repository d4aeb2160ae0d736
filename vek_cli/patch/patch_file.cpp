/*
 * Turns a patch into bytes and back: a fixed head, then for each entry a record followed by its
 * zstd frame, then an XXH3 checksum of all that precedes it. Decoding settles signature, version,
 * length and checksum before it looks at any record, so a refusal names the broadest cause first.
 * Records hold gaps between indices, not the indices themselves, so entries must be in strictly
 * rising order. Files are read whole and passed to decode_patch, while write_patch sends its
 * entries through a PatchWriter.
 */
#include "vek_cli/patch/patch_file.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/patch/patch_writer.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

namespace {

// Lowest byte first whatever the host's byte order: 0x0102 is stored as 02 01 and six zeros.
void store_u64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Starts from the highest byte, at p[7], so that each shift makes room for the next lower one; the
// inverse of store_u64.
std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

std::string bytes(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

PatchRead refused(std::string why) {
  PatchRead read;
  read.refusal = std::move(why);
  return read;
}

// The varint at `at`, at most 3 bytes (an index's gap and the flag fit in 17 bits) and in its
// shortest form, so that a patch has one way to be written; no value when it is not one.
std::optional<std::uint32_t> load_varint(std::span<const std::uint8_t> in, std::size_t& at) {
  std::uint32_t value = 0;
  // Seven bits a byte, lowest group first, with the high bit set while more follow: 85 01 gives 5
  // + (1 << 7) = 133. Shifts of 0, 7 and 14 are the three bytes allowed.
  for (int shift = 0; shift < 21 && at < in.size(); shift += 7) {
    const std::uint8_t byte = in[at++];
    value |= std::uint32_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) {
      // A last byte of zero adds nothing, so 85 00 is refused as a longer spelling of 05. A lone
      // 00 is the value zero and stays valid.
      if (byte == 0 && shift > 0) return std::nullopt;
      return value;
    }
  }
  // Reached when the input ends inside the varint or the third byte still announces another.
  return std::nullopt;
}

// The records' fields against the file's size and the bytes that follow them; the checksum
// has matched already, so a record at fault was written so, not damaged on the way.
std::string record_problem(const Patch& patch, const PatchEntry& entry, std::size_t at) {
  const vek::RawImage image{patch.header.width, patch.header.height};
  const std::string record = "record " + std::to_string(at) + ": ";
  if (entry.index >= patch.header.entry_count) {
    return record + "entry " + std::to_string(entry.index) + " is past the file's " +
           std::to_string(patch.header.entry_count) + " entries";
  }
  // The lower bound is two bytes for each row, so a height of 100 needs at least 200. The product
  // is taken in 64 bits, as is the message's byte count.
  if (entry.encoded_length < 2 * std::uint64_t{image.height} ||
      entry.encoded_length > image.max_encoded_size()) {
    return record + "an encoding of " + bytes(entry.encoded_length) + " cannot hold a picture of " +
           std::to_string(image.width) + " x " + std::to_string(image.height);
  }
  return {};
}

}  // namespace

std::vector<std::uint8_t> encode_patch(const Patch& patch) {
  std::vector<std::uint8_t> out(PATCH_HEAD_SIZE);
  std::uint32_t next = 0;  // the least index the next record may name
  for (const PatchEntry& entry : patch.entries) {
    append_record(out, next, entry.index, entry.from_base, entry.base_checksum, entry.new_checksum);
    out.insert(out.end(), entry.compressed.begin(), entry.compressed.end());
  }
  out.resize(out.size() + PATCH_TRAILER_SIZE);
  // Written after the records because the head states the total length, trailer included, which is
  // known only now.
  encode_patch_head(out.data(), patch.header, patch.header_checksum,
                    static_cast<std::uint32_t>(patch.entries.size()), out.size());
  vek::store_u16(out.data() + 8, patch.version);
  // Has to come last: the checksum covers the head and the version just stored, and any later
  // change to those bytes would make decode_patch refuse the patch.
  store_u64(out.data() + out.size() - PATCH_TRAILER_SIZE,
            XXH3_64bits(out.data(), out.size() - PATCH_TRAILER_SIZE));
  return out;
}

PatchRead decode_patch(std::span<const std::uint8_t> in) {
  const std::size_t size = in.size();
  if (size == 0) return refused("is empty");
  // Compares only as many bytes as there are, so a file cut inside the signature is reported as
  // cut short and not as something other than a patch.
  const std::size_t signed_part = std::min(size, PATCH_SIGNATURE.size());
  if (std::memcmp(in.data(), PATCH_SIGNATURE.data(), signed_part) != 0) {
    return refused("is not a VEK patch: it does not start with a patch's signature");
  }
  if (size < PATCH_HEAD_SIZE + PATCH_TRAILER_SIZE) {
    return refused("cut short: " + bytes(size) + ", fewer than a patch's head and checksum");
  }
  const std::uint8_t* p = in.data();
  Patch patch;
  // Checked ahead of length and checksum, so a patch of another version is named as such and not
  // called damaged.
  patch.version = vek::load_u16(p + 8);
  if (patch.version != PATCH_VERSION) {
    return refused("is a patch of version " + std::to_string(patch.version) +
                   "; this vek reads version " + std::to_string(PATCH_VERSION));
  }
  // Compared before the checksum so that a truncated patch gets the more exact message: 900 bytes
  // of a stated 1000 is cut short, not damaged.
  const std::uint64_t length = load_u64(p + 32);
  if (length > size) return refused("cut short: " + bytes(size) + " of " + bytes(length));
  if (length < size) {
    return refused("has " + bytes(size - length) + " past its end, at " + std::to_string(length));
  }
  if (load_u64(p + size - PATCH_TRAILER_SIZE) != XXH3_64bits(p, size - PATCH_TRAILER_SIZE)) {
    return refused("is damaged: its checksum does not match its bytes");
  }
  patch.header = {vek::load_u16(p + 10), vek::load_u16(p + 12), vek::load_u16(p + 14)};
  patch.header_checksum = load_u64(p + 16);
  const std::uint32_t count = vek::load_u32(p + 24);
  if (vek::load_u32(p + 28) != 0) return refused("is malformed: reserved bytes are not zero");
  if (count > patch.header.entry_count) {
    return refused("is malformed: it lists " + std::to_string(count) + " entries of a file of " +
                   std::to_string(patch.header.entry_count));
  }
  // Records are parsed within this span, which leaves out the trailer, so its checksum bytes
  // cannot be taken for record data.
  const std::span<const std::uint8_t> body = in.first(size - PATCH_TRAILER_SIZE);
  std::size_t at = PATCH_HEAD_SIZE;
  std::uint64_t next = 0;  // the least index the next record may name
  // The count was held to the header's 16-bit entry count above, so this allocates at most 65535
  // entries.
  patch.entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PatchEntry& entry = patch.entries[i];
    const std::string record = "is malformed: record " + std::to_string(i) + ": ";
    const std::optional<std::uint32_t> first = load_varint(body, at);
    if (!first) return refused(record + "its index is not a varint of at most 3 bytes");
    if (at + PATCH_RECORD_CHECKSUMS_SIZE > body.size()) {
      return refused(record + "it runs past the patch's end");
    }
    // The low bit is the from_base flag and the rest is the gap from next. With next at 5, a
    // varint of 7 means gap 3, so entry 8 with the flag set, and next becomes 9. Counting from one
    // past the last index leaves no way to express a duplicate or a step back.
    const std::uint64_t index = next + (*first >> 1);
    if (index >= patch.header.entry_count) {
      return refused(record + "entry " + std::to_string(index) + " is past the file's " +
                     std::to_string(patch.header.entry_count) + " entries");
    }
    entry.index = static_cast<std::uint16_t>(index);
    entry.from_base = (*first & 1) != 0;
    next = index + 1;
    entry.base_checksum = load_u64(p + at);
    entry.new_checksum = vek::load_u32(p + at + 8);
    at += PATCH_RECORD_CHECKSUMS_SIZE;
    // The record stores no compressed length; the frame's own extent tells where the next record
    // starts.
    const std::optional<FrameExtent> frame = measure_frame(body.subspan(at));
    if (!frame) return refused(record + "its encoding is not a whole zstd frame");
    // Clamped because a plain cast would wrap: a content size of 2^32 + 500 would become 500 and
    // might pass the size check in record_problem.
    entry.encoded_length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frame->content_size, std::numeric_limits<std::uint32_t>::max()));
    if (std::string why = record_problem(patch, entry, i); !why.empty()) {
      return refused("is malformed: " + why);
    }
    entry.compressed.assign(p + at, p + at + frame->size);
    at += frame->size;
  }
  // Also catches a count lower than the number of records present, since the loop stops after
  // count records.
  if (at != body.size()) {
    return refused("is malformed: " + bytes(body.size() - at) +
                   " after the last encoding belong to no entry");
  }
  PatchRead read;
  read.ok = true;
  read.patch = std::move(patch);
  return read;
}

PatchRead read_patch(const std::string& path) {
  vek::File file = vek::File::open_for_reading(path.c_str());
  if (!file.is_open()) return refused("cannot read: " + system_error());
  const std::optional<std::uint64_t> size = file.size();
  if (!size) return refused("cannot read: " + system_error());
  // Another file (a VEK file of gigabytes given by mistake) is refused by its first bytes,
  // before the rest is read.
  std::uint8_t start[PATCH_SIGNATURE.size()] = {};
  const std::optional<std::size_t> head = file.read_at(start, sizeof start, 0);
  if (!head) return refused("cannot read: " + system_error());
  // Only the first bytes are handed on, enough for decode_patch to give its signature refusal. A
  // file shorter than the signature falls through and is refused there as empty, cut short or not
  // a patch.
  if (*head == sizeof start && std::memcmp(start, PATCH_SIGNATURE.data(), sizeof start) != 0) {
    return decode_patch(std::span(start, *head));
  }
  std::vector<std::uint8_t> in(*size);
  const std::optional<std::size_t> got = file.read_at(in.data(), in.size(), 0);
  if (!got) return refused("cannot read: " + system_error());
  in.resize(*got);  // a file cut under the read is refused as cut
  return decode_patch(in);
}

bool starts_as_patch(const vek::File& file) {
  char start[PATCH_SIGNATURE.size()] = {};
  const std::optional<std::size_t> got = file.read_at(start, sizeof start, 0);
  // A failed read and a file shorter than the signature both give false, so false does not prove
  // that the file was readable.
  return got && *got == sizeof start && std::string_view(start, sizeof start) == PATCH_SIGNATURE;
}

std::string write_patch(const Patch& patch, const std::string& path) {
  return write_patch_to(path, patch.header, patch.header_checksum, [&](PatchWriter& writer) {
    for (const PatchEntry& entry : patch.entries) {
      // Stops at the first entry the writer does not take; returning false passes the failure to
      // write_patch_to, whose result is returned as it is.
      if (!writer.add(entry)) return false;
    }
    return true;
  });
}

}  // namespace vek_cli
