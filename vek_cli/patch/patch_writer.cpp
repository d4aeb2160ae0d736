/*
 * Streams a patch into a file through a 64 KiB buffer. The constructor puts a blank head in front;
 * begin_entry() and add_frame_bytes() then append records and frames in file order, with written_
 * as the offset where the buffer's first byte will land. finish() flushes, writes the real head
 * over the blank one, hashes the file and appends the checksum, so it is called once, after the
 * last entry. write_patch_to() runs all this on a temporary file and renames it into place only
 * after finish() and a sync have succeeded.
 */
#include "vek_cli/patch/patch_writer.h"

#include <xxhash.h>

#include <cstring>
#include <memory>

#include "vek/io/replaced_file.h"
#include "vek/io/temporary_file.h"
#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

namespace {

// Bytes gathered before a write: the records of many small entries go out together.
constexpr std::size_t WRITE_SIZE = 64 * 1024;

// Low byte first: 0x0102 becomes 02 01 and six zero bytes.
void store_u64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A varint of 7 bits a byte, low bits first.
void store_varint(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // 300 becomes AC 02: its low 7 bits with the high bit set to say that more follows, then 300 >>
  // 7 = 2.
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Frees the hash state however the checksum ends.
struct HashState {
  XXH3_state_t* state = XXH3_createState();
  ~HashState() { XXH3_freeState(state); }
  HashState() = default;
  // A copy would free the same state a second time.
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
};

}  // namespace

// `out` needs room for PATCH_HEAD_SIZE bytes: the last field starts at 32 and ends at 40. The
// reserved word is stored as 0, so no byte of the caller's array is left unset.
void encode_patch_head(std::uint8_t* out, const vek::VekHeader& header,
                       std::uint64_t header_checksum, std::uint32_t count, std::uint64_t length) {
  std::memcpy(out, PATCH_SIGNATURE.data(), PATCH_SIGNATURE.size());
  vek::store_u16(out + 8, PATCH_VERSION);
  vek::store_u16(out + 10, header.width);
  vek::store_u16(out + 12, header.height);
  vek::store_u16(out + 14, header.entry_count);
  store_u64(out + 16, header_checksum);
  vek::store_u32(out + 24, count);
  vek::store_u32(out + 28, 0);
  store_u64(out + 32, length);
}

void append_record(std::vector<std::uint8_t>& out, std::uint32_t& next, std::uint16_t index,
                   bool from_base, std::uint64_t base_checksum, std::uint32_t new_checksum) {
  // `index` must not be below `next`, or the unsigned difference wraps. Entries 1 and 3, not from
  // the base, both store 2: (1 - 0) << 1, then, with `next` at 2, (3 - 2) << 1.
  store_varint(out, (std::uint32_t{index} - next) << 1 | (from_base ? 1 : 0));
  next = std::uint32_t{index} + 1;
  std::uint8_t checksums[PATCH_RECORD_CHECKSUMS_SIZE];
  store_u64(checksums, base_checksum);
  vek::store_u32(checksums + 8, new_checksum);
  out.insert(out.end(), checksums, checksums + sizeof checksums);
}

PatchWriter::PatchWriter(vek::File& out, const vek::VekHeader& header,
                         std::uint64_t header_checksum)
    : out_(out), header_(header), header_checksum_(header_checksum) {
  // begin_entry() and put() flush before the buffer would pass WRITE_SIZE, so this one allocation
  // is enough.
  buffer_.reserve(WRITE_SIZE);
  // The head's place; its fields are known at the end.
  buffer_.resize(PATCH_HEAD_SIZE);
}

bool PatchWriter::failed() {
  // The first failure's words are kept over later ones. The result is always false so that callers
  // can return it directly.
  if (problem_.empty()) problem_ = system_error();
  return false;
}

bool PatchWriter::flush() {
  if (buffer_.empty()) return true;
  // A failed write leaves buffer_ and written_ as they were.
  if (!out_.write_at(buffer_.data(), buffer_.size(), written_)) return failed();
  written_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool PatchWriter::put(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > WRITE_SIZE && !flush()) return false;
  // Large pieces skip the buffer. The order in the file still holds, because the buffer is empty
  // here: with even one byte in it, the sum above would have passed WRITE_SIZE and flushed it.
  if (bytes.size() >= WRITE_SIZE) {
    if (!out_.write_at(bytes.data(), bytes.size(), written_)) return failed();
    written_ += bytes.size();
    return true;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool PatchWriter::begin_entry(std::uint16_t index, bool from_base, std::uint64_t base_checksum,
                              std::uint32_t new_checksum) {
  // 3 bytes are the longest index field: 65535 << 1 | 1 = 131071 needs 17 bits, and three varint
  // bytes carry 21.
  if (buffer_.size() + 3 + PATCH_RECORD_CHECKSUMS_SIZE > WRITE_SIZE && !flush()) return false;
  append_record(buffer_, next_, index, from_base, base_checksum, new_checksum);
  ++count_;
  return true;
}

bool PatchWriter::add_frame_bytes(std::span<const std::uint8_t> bytes) {
  return put(bytes);
}

bool PatchWriter::add(const PatchEntry& entry) {
  return begin_entry(entry.index, entry.from_base, entry.base_checksum, entry.new_checksum) &&
         add_frame_bytes(entry.compressed);
}

bool PatchWriter::finish() {
  if (!flush()) return false;
  // After the flush written_ covers the head, records and frames. Without entries that is the head
  // alone, and the length is 40 + 8 = 48.
  const std::uint64_t length = written_ + PATCH_TRAILER_SIZE;
  std::uint8_t head[PATCH_HEAD_SIZE];
  encode_patch_head(head, header_, header_checksum_, count_, length);
  if (!out_.write_at(head, sizeof head, 0)) return failed();
  // The checksum covers the head, which comes first and is known last: so it is taken over the
  // file as written, read back a buffer at a time (from the page cache, at memory speed).
  const HashState hash;
  if (hash.state == nullptr || XXH3_64bits_reset(hash.state) != XXH_OK) return failed();
  buffer_.resize(WRITE_SIZE);
  for (std::uint64_t at = 0; at < written_;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(WRITE_SIZE, written_ - at));
    const std::optional<std::size_t> got = out_.read_at(buffer_.data(), want, at);
    // A short read is a failure too, as the checksum would miss bytes.
    if (!got || *got != want) return failed();
    if (XXH3_64bits_update(hash.state, buffer_.data(), want) != XXH_OK) return failed();
    at += want;
  }
  buffer_.clear();
  std::uint8_t trailer[PATCH_TRAILER_SIZE];
  store_u64(trailer, XXH3_64bits_digest(hash.state));
  if (!out_.write_at(trailer, sizeof trailer, written_)) return failed();
  // From here size() counts the trailer as well.
  written_ = length;
  return true;
}

std::string write_patch_to(const std::string& path, const vek::VekHeader& header,
                           std::uint64_t header_checksum,
                           const std::function<bool(PatchWriter&)>& fill) {
  // Links are followed first because a rename over a symbolic link replaces the link, not the file
  // it points to.
  const std::optional<std::string> target = vek::follow_links(path);
  if (!target) return "cannot write: " + system_error();
  vek::TemporaryFile temporary(*target, 0666);
  if (!temporary.is_open()) return "cannot write: " + system_error();
  PatchWriter writer(temporary.file(), header, header_checksum);
  const bool wanted = fill(writer);
  // Looked at before `wanted`: when a write fails, `fill` may give false as well, and the empty
  // string returned for that would hide the failure.
  if (!writer.problem().empty()) return "cannot write: " + writer.problem();
  if (!wanted) return {};
  if (!writer.finish()) return "cannot write: " + writer.problem();
  // The contents are synced before the rename, so that after a crash the name does not stand for
  // data that never reached the disk; syncing the directory then makes the rename itself last.
  if (!temporary.file().sync() || !temporary.rename_to(*target) ||
      !vek::sync_directory(vek::directory_of(*target))) {
    return "cannot write: " + system_error();
  }
  return {};
}

}  // namespace vek_cli
