// Writing a patch to its file as its entries are made: records and frames go out as they come,
// through a small buffer, and the head (whose count and length are known only at the end) and
// the checksum over everything are written last. Memory is the buffer, whatever the patch holds.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"
#include "vek_cli/patch/patch_file.h"

namespace vek_cli {

/// The head of a patch for files of `header`, against a file whose header's checksum is
/// `header_checksum`, holding `count` entries in `length` bytes.
void encode_patch_head(std::uint8_t* out, const vek::VekHeader& header,
                       std::uint64_t header_checksum, std::uint32_t count, std::uint64_t length);

/// Appends the record of entry `index` (its fields before its frame) to `out`; `next` is the
/// least index it may name (the one before it plus 1, or 0), and becomes its index plus 1.
void append_record(std::vector<std::uint8_t>& out, std::uint32_t& next, std::uint16_t index,
                   bool from_base, std::uint64_t base_checksum, std::uint32_t new_checksum);

/// A patch written into a file an entry at a time.
class PatchWriter {
 public:
  /// A patch for files of `header` against a file whose header's checksum is
  /// `header_checksum`, written from the start of `out`, which must be empty.
  PatchWriter(vek::File& out, const vek::VekHeader& header, std::uint64_t header_checksum);

  /// Adds an entry whose frame is whole in memory; false when a write fails.
  bool add(const PatchEntry& entry);
  /// Starts an entry (above every index added before) whose frame follows by add_frame_bytes().
  bool begin_entry(std::uint16_t index, bool from_base, std::uint64_t base_checksum,
                   std::uint32_t new_checksum);
  /// Appends bytes of the frame of the entry begun last; false when a write fails.
  bool add_frame_bytes(std::span<const std::uint8_t> bytes);

  /// Writes the head and, read back from the file, the checksum of all of it; the file then
  /// holds the whole patch, not yet flushed. False when a write or read fails.
  bool finish();

  /// The system's words for the first write or read that failed; empty while none has.
  const std::string& problem() const { return problem_; }
  /// Entries added.
  std::uint32_t count() const { return count_; }
  /// Bytes of the patch, once finished.
  std::uint64_t size() const { return written_; }

 private:
  bool put(std::span<const std::uint8_t> bytes);
  bool flush();
  bool failed();

  vek::File& out_;
  vek::VekHeader header_;
  std::uint64_t header_checksum_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;  // bytes in the file, before the buffer's
  std::uint32_t next_ = 0;     // the least index the next record may name
  std::uint32_t count_ = 0;
  std::string problem_;
};

/// Writes the patch that `fill` adds to its writer to `path`: under a temporary name beside it,
/// flushed, then renamed over it, so that `path` is always the old file or the whole new patch.
/// Gives the failure in words (`cannot write: ...`), or nothing when the patch is written or
/// when `fill` gave false (having said why), which writes nothing.
std::string write_patch_to(const std::string& path, const vek::VekHeader& header,
                           std::uint64_t header_checksum,
                           const std::function<bool(PatchWriter&)>& fill);

}  // namespace vek_cli
