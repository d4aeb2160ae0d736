/*
 * Puts a large picture into a patch in two passes over its rows, because its checksum and encoded
 * length must be known before the first compressed byte is written. scan_picture finds both;
 * stream_entry takes that scan, reads the same rows again and hands compressed bytes to the
 * writer, so the file must not change in between. encoding_checksum starts from records instead
 * and gives the checksum of the pixels they decode to.
 */
#include "vek_cli/patch/picture_stream.h"

#include <xxhash.h>
// The magicless frame's format parameter.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <memory>
#include <vector>

#include "vek/row_cursor.h"
#include "vek_cli/common/diagnostics.h"

namespace vek_cli {

namespace {

using HashState = std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)>;

HashState new_hash() {
  HashState hash(XXH3_createState(), XXH3_freeState);
  if (hash && XXH3_64bits_reset(hash.get()) != XXH_OK) hash.reset();
  return hash;
}

}  // namespace

PictureScan scan_picture(const vek::File& file, const vek::Layout& layout, std::uint16_t index) {
  PictureScan scan;
  const HashState hash = new_hash();
  if (!hash) {
    scan.read.status = PictureStatus::read_failed;
    return scan;
  }
  std::vector<std::uint8_t> row(layout.header.width), encoding;
  encoding.reserve(4 + row.size());
  // The buffer is one row long, so read_rows decodes each row over the last. After a failure the
  // checksum and length cover only the rows before it: check scan.read.status first.
  scan.read = read_rows(file, layout, index, row, [&](std::span<const std::uint8_t> pixels) {
    (void)XXH3_64bits_update(hash.get(), pixels.data(), pixels.size());
    encoding.clear();
    append_row_encoding(encoding, pixels);
    scan.encoded_length += encoding.size();
  });
  scan.checksum = XXH3_64bits_digest(hash.get());
  return scan;
}

std::optional<std::uint64_t> encoding_checksum(const vek::File& file, std::uint64_t at,
                                               std::uint64_t length, const vek::RawImage& image) {
  const HashState hash = new_hash();
  if (!hash) return std::nullopt;
  std::vector<std::uint8_t> row(image.width);
  // The cursor's end is the encoding's, not the file's, so that no record borrows the bytes that
  // follow.
  vek::RowCursor cursor(file, at + length, image.width, at);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (cursor.next_row(row.data()) != vek::CursorStatus::row) return std::nullopt;
    (void)XXH3_64bits_update(hash.get(), row.data(), row.size());
  }
  if (cursor.bytes_read() != length) return std::nullopt;
  return XXH3_64bits_digest(hash.get());
}

std::string stream_entry(const vek::File& file, const vek::Layout& layout, std::uint16_t index,
                         const PictureScan& scan, std::uint64_t base_checksum, int level,
                         PatchWriter& writer) {
  const std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx);
  // The content size pledged, as every frame of a patch records it; no reference, whose
  // encoding would be held whole; zstd's window for the level, a few MiB at most.
  if (!cctx || ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_format, ZSTD_f_zstd1_magicless)) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), scan.encoded_length))) {
    return "out of memory";
  }
  // The cast keeps the low 32 bits, as new_picture_checksum does, so that checked_encoding can
  // compare the two.
  if (!writer.begin_entry(index, false, base_checksum, static_cast<std::uint32_t>(scan.checksum))) {
    return "cannot write: " + writer.problem();
  }
  std::vector<std::uint8_t> row(layout.header.width), encoding, frame(ZSTD_CStreamOutSize());
  encoding.reserve(4 + row.size());
  std::string problem;
  // Compresses `in`, handing the frame's bytes to the writer as zstd makes them; with `end`,
  // until the frame is closed.
  const auto compress = [&](ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{encoding.data(), encoding.size(), 0};
    for (;;) {
      ZSTD_outBuffer out{frame.data(), frame.size(), 0};
      const std::size_t left = ZSTD_compressStream2(cctx.get(), &out, &in, mode);
      if (ZSTD_isError(left)) {
        problem = std::string("cannot compress: ") + ZSTD_getErrorName(left);
        return;
      }
      if (!writer.add_frame_bytes(std::span(frame.data(), out.pos))) {
        problem = "cannot write: " + writer.problem();
        return;
      }
      // When continuing, zstd's result is only a hint, and the input must be used up because the
      // next row overwrites `encoding`; when ending, 0 means nothing is left to flush.
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
    }
  };
  const PictureRead read =
      read_rows(file, layout, index, row, [&](std::span<const std::uint8_t> pixels) {
        // read_rows cannot be stopped from here, so after a failure the remaining rows are passed
        // over and the first problem is kept.
        if (!problem.empty()) return;
        encoding.clear();
        append_row_encoding(encoding, pixels);
        compress(ZSTD_e_continue);
      });
  // Must come before the frame is closed: with rows missing, the input falls short of the pledged
  // size and zstd would refuse to end it.
  if (read.status == PictureStatus::read_failed) return "cannot read: " + system_error();
  if (read.status == PictureStatus::broken) return read.problem;
  if (!problem.empty()) return problem;
  // Emptied so that the last row is not compressed twice.
  encoding.clear();
  compress(ZSTD_e_end);
  return problem;
}

}  // namespace vek_cli
