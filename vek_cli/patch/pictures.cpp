/*
 * Takes pictures between three forms: pixels, row records and a zstd frame without its magic
 * number. Going out, encode_picture makes the records and Compressor::compress the frame. Coming
 * back, checked_encoding rebuilds the reference from the base's pixels, decompresses the frame
 * once its length is found plausible, decodes the records and compares the checksum. Both
 * directions must use the same frame format and byte-identical references, so the encoding of a
 * picture has to depend on its pixels alone.
 */
#include "vek_cli/patch/pictures.h"

#include <xxhash.h>
// The magicless frame: its format parameter and the header reader that takes it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <functional>

#include "vek/codec.h"
#include "vek/row_cursor.h"

namespace vek_cli {

namespace {

// The smallest window zstd has, and the largest a frame may need: zstd's decoders take up
// to this by default.
constexpr int WINDOW_LOG_LEAST = 10;
constexpr int WINDOW_LOG_LIMIT = 27;

}  // namespace

std::uint64_t picture_checksum(std::span<const std::uint8_t> pixels) {
  return XXH3_64bits(pixels.data(), pixels.size());
}

std::uint32_t new_picture_checksum(std::span<const std::uint8_t> pixels) {
  return static_cast<std::uint32_t>(picture_checksum(pixels));
}

// The header is encoded again from the layout, not read from the file; passing the pad makes files
// that differ only there give different checksums.
std::uint64_t header_checksum(const vek::Layout& layout) {
  std::uint8_t bytes[vek::HEADER_SIZE];
  vek::encode_header(bytes, layout.header, layout.pad);
  return XXH3_64bits(bytes, sizeof bytes);
}

// Stops at the first row that cannot be decoded. The rows before it have already been handed to
// `each`, so a caller must look at the status before using what it gathered.
PictureRead read_rows(const vek::File& file, const vek::Layout& layout, std::uint16_t index,
                      std::span<std::uint8_t> into,
                      const std::function<void(std::span<const std::uint8_t>)>& each) {
  const std::uint16_t width = layout.header.width;
  // The size of `into` alone picks the mode: at width 320, a buffer of 64000 bytes is a whole
  // picture and one of 320 is a single row used again. For a picture one row high the two are the
  // same.
  const bool whole = into.size() > width;
  PictureRead read;
  if (std::string off = vek::offset_problem(layout, index); !off.empty()) {
    read.status = PictureStatus::broken;
    read.problem = std::move(off);
    return read;
  }
  vek::RowCursor cursor(file, layout.file_size, width, layout.offsets[index]);
  for (std::uint32_t y = 0; y < layout.header.height; ++y) {
    // Row 2 at width 320 lands at byte 640 of a whole picture, or at 0 of a single row.
    const std::span<std::uint8_t> row = into.subspan(whole ? std::size_t{y} * width : 0, width);
    switch (cursor.next_row(row.data())) {
      case vek::CursorStatus::row:
        if (each) each(row);
        continue;
      case vek::CursorStatus::read_failed:
        // No text is set here: the cause is in errno, to be put into words before another call
        // changes it.
        read.status = PictureStatus::read_failed;
        return read;
      case vek::CursorStatus::bad_format:
      case vek::CursorStatus::cut_short:
        read.status = PictureStatus::broken;
        read.problem = cursor.problem();
        return read;
    }
  }
  // Set only once every row has been read; on failure it stays 0.
  read.stored = cursor.bytes_read();
  return read;
}

PictureRead read_picture(vek::File& file, const vek::Layout& layout, std::uint16_t index,
                         std::vector<std::uint8_t>& pixels) {
  const vek::VekHeader& header = layout.header;
  pixels.resize(std::size_t{header.width} * header.height);
  return read_rows(file, layout, index, pixels, {});
}

void append_row_encoding(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row) {
  const vek::RowRecord record = vek::encode_row(row.data(), static_cast<std::uint16_t>(row.size()));
  std::uint8_t fields[4];
  // Both arguments are evaluated before insert runs, so `fields` is filled by the time it is
  // copied; store_fields gives the number of bytes it used.
  out.insert(out.end(), fields, fields + vek::store_fields(record, fields));
  // An empty row is its fields alone, with no run after them.
  if (record.lead != vek::EMPTY_ROW_MARKER) {
    out.insert(out.end(), record.run_bytes, record.run_bytes + record.run_length);
  }
}

std::vector<std::uint8_t> encode_picture(std::span<const std::uint8_t> pixels,
                                         const vek::RawImage& image) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    append_row_encoding(out, pixels.subspan(std::size_t{y} * image.width, image.width));
  }
  return out;
}

bool decode_encoding(std::span<const std::uint8_t> encoding, const vek::RawImage& image,
                     std::vector<std::uint8_t>& pixels) {
  // A record holds only a row's run, so the pixels around it must be 0 beforehand.
  pixels.assign(image.size(), 0);
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const vek::RowDecode row =
        vek::decode_row(encoding.data() + at, encoding.size() - at, image.width);
    if (row.status != vek::DecodeStatus::row) return false;
    // In an empty row `lead` is a marker, not a column, and must not be used as an offset.
    // Otherwise lead 5 with a run of 3 in row 2 at width 320 fills pixels 645 to 647.
    if (row.record.lead != vek::EMPTY_ROW_MARKER && row.record.run_length > 0) {
      std::copy_n(row.record.run_bytes, row.record.run_length,
                  pixels.begin() +
                      static_cast<std::ptrdiff_t>(std::size_t{y} * image.width + row.record.lead));
    }
    at += row.size;
  }
  // Bytes left over after the last row make the encoding invalid too.
  return at == encoding.size();
}

struct Compressor::Context {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  int level = PATCH_COMPRESSION_LEVEL;
  ~Context() { ZSTD_freeCCtx(cctx); }
};

Compressor::Compressor(int level) : context_(std::make_unique<Context>()) {
  context_->level = level;
}
// Defined here, where Context is complete, as the unique_ptr needs in order to delete it.
Compressor::~Compressor() = default;

std::vector<std::uint8_t> Compressor::compress(std::span<const std::uint8_t> bytes,
                                               std::span<const std::uint8_t> reference) {
  ZSTD_CCtx* cctx = context_->cctx;
  // An empty result can stand for failure because even empty input gives a frame with a header.
  if (cctx == nullptr) return {};
  std::vector<std::uint8_t> frame(ZSTD_compressBound(bytes.size()));
  // A window that reaches back over the whole reference, within what every decoder takes by
  // default (2^27): a picture of 320 x 200 needs 2^17.
  int window = WINDOW_LOG_LEAST;
  // The reference counts as data just before the input, so the window must span both: 1500 + 1500
  // bytes pass 2^10 and 2^11 and settle at 2^12.
  while (window < WINDOW_LOG_LIMIT &&
         (std::uint64_t{1} << window) < reference.size() + bytes.size()) {
    ++window;
  }
  // Drops the window, format and level of the previous call, and any session it left unfinished;
  // that is why all of them are set again below.
  ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
  // refPrefix does not copy: `reference` must stay alive until ZSTD_compress2 returns.
  if (ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, context_->level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window)) ||
      (!reference.empty() &&
       ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, reference.data(), reference.size())))) {
    return {};
  }
  // No magic number: the record says a frame follows, and 4 bytes an entry are much of what
  // a patch of a few retouched entries holds besides their changes.
  if (ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_format, ZSTD_f_zstd1_magicless))) return {};
  const std::size_t size =
      ZSTD_compress2(cctx, frame.data(), frame.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(size)) return {};
  // Kept for the patch's life, many at once: only the bytes of the frame, not the room asked for.
  frame.resize(size);
  frame.shrink_to_fit();
  return frame;
}

std::optional<FrameExtent> measure_frame(std::span<const std::uint8_t> bytes) {
  ZSTD_frameHeader header{};
  // The result is 0 only for a complete header; a positive one asks for more bytes, so a header
  // cut short is refused along with a malformed one.
  if (ZSTD_getFrameHeader_advanced(&header, bytes.data(), bytes.size(), ZSTD_f_zstd1_magicless) !=
          0 ||
      header.frameType != ZSTD_frame || header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN ||
      header.dictID != 0) {
    return std::nullopt;
  }
  // Each block: 3 bytes, little-endian: bit 0 the last block, bits 1-2 its type (raw, one byte
  // repeated, compressed, reserved), the rest its size, at most 128 KiB.
  std::size_t at = header.headerSize;
  for (bool last = false; !last;) {
    // `at` never passes the end, so this unsigned subtraction cannot wrap.
    if (bytes.size() - at < 3) return std::nullopt;
    // Bytes 45 00 00 in hex give 69: the last block, type 2 (compressed), size 8, so `at` moves on
    // by 3 + 8 bytes.
    const std::uint32_t block =
        bytes[at] | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16;
    at += 3;
    last = (block & 1) != 0;
    const std::uint32_t type = block >> 1 & 3;
    const std::uint32_t size = block >> 3;
    if (type == 3 || size > ZSTD_BLOCKSIZE_MAX) return std::nullopt;
    // For a repeated byte the size is what it expands to, while the frame stores just one byte.
    const std::size_t stored = type == 1 ? 1 : size;
    if (bytes.size() - at < stored) return std::nullopt;
    at += stored;
  }
  // The checksum is only stepped over here; checking it is left to decompression.
  if (header.checksumFlag != 0) {
    if (bytes.size() - at < 4) return std::nullopt;
    at += 4;
  }
  return FrameExtent{at, header.frameContentSize};
}

// Unlike measure_frame, allows nothing after the frame. A claim of 1 GiB is 8192 full blocks and
// needs a frame of at least 32768 bytes; a claim below 128 KiB passes that last test at any size.
bool frame_of_length(std::span<const std::uint8_t> frame, std::uint64_t length) {
  const std::optional<FrameExtent> extent = measure_frame(frame);
  if (!extent || extent->size != frame.size() || extent->content_size != length) return false;
  // Each block of at most 128 KiB takes at least 4 bytes of a frame: a frame that claims more
  // is refused before its claim is allocated.
  return length / (128 * 1024) <= frame.size() / 4;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> frame,
                                                    std::uint64_t length,
                                                    std::span<const std::uint8_t> reference) {
  if (!frame_of_length(frame, length)) return std::nullopt;
  const std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(),
                                                                     ZSTD_freeDCtx);
  if (!dctx ||
      ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_format, ZSTD_f_zstd1_magicless))) {
    return std::nullopt;
  }
  // The frame does not name its reference, so a wrong one may give wrong bytes without an error;
  // the pixel checksum in checked_encoding is what notices.
  if (!reference.empty() &&
      ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), reference.data(), reference.size()))) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(length);
  const std::size_t got =
      ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(got) || got != length) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> checked_encoding(const Patch& patch,
                                                          const PatchEntry& entry,
                                                          std::span<const std::uint8_t> base,
                                                          std::vector<std::uint8_t>& pixels) {
  const vek::RawImage image{patch.header.width, patch.header.height};
  // encode_picture slices the base by the patch's width and height, so a base of another size must
  // be turned away first.
  if (entry.from_base && base.size() != image.size()) return std::nullopt;
  const std::vector<std::uint8_t> reference =
      entry.from_base ? encode_picture(base, image) : std::vector<std::uint8_t>{};
  std::optional<std::vector<std::uint8_t>> encoding =
      decompress(entry.compressed, entry.encoded_length, reference);
  // The order matters: decode_encoding fills `pixels`, which the checksum then reads. After a
  // failure `pixels` may hold a partial or wrong picture.
  if (!encoding || !decode_encoding(*encoding, image, pixels) ||
      new_picture_checksum(pixels) != entry.new_checksum) {
    return std::nullopt;
  }
  return encoding;
}

}  // namespace vek_cli
