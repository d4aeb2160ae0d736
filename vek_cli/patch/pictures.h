// Entries compared as pictures: the pixels an entry decodes to, their checksum, and the
// encoding a patch carries for a picture, compressed and taken back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/patch/patch_file.h"

namespace vek_cli {

/// XXH3-64 of a picture's pixels, width × height bytes: the same picture whatever its encoding
/// gives the same checksum.
std::uint64_t picture_checksum(std::span<const std::uint8_t> pixels);

/// The low 32 bits of `picture_checksum`, as a patch keeps it for the new picture: it only
/// tells an entry done already from one that holds neither picture.
std::uint32_t new_picture_checksum(std::span<const std::uint8_t> pixels);

/// XXH3-64 of a file's 12 header bytes, the pad included.
std::uint64_t header_checksum(const vek::Layout& layout);

/// How reading an entry's picture ended.
enum class PictureStatus { read, broken, read_failed };

/// An entry's picture read from a file.
struct PictureRead {
  PictureStatus status = PictureStatus::read;
  /// For `broken`: why (`row 3: cut short at the end of the file`); errno for read_failed.
  std::string problem;
  /// Bytes of the entry's records.
  std::uint64_t stored = 0;
};

/// Decodes entry `index` of `file` (of `layout`) a row at a time into `into`, handing each row
/// to `each` (when given): `into` is the whole picture (width × height bytes), or one row
/// (width bytes) that every row is decoded into, so that memory is one row and one read buffer
/// whatever the picture's size.
PictureRead read_rows(const vek::File& file, const vek::Layout& layout, std::uint16_t index,
                      std::span<std::uint8_t> into,
                      const std::function<void(std::span<const std::uint8_t>)>& each);

/// Decodes entry `index` of `file` (of `layout`) into `pixels` (resized to width × height).
PictureRead read_picture(vek::File& file, const vek::Layout& layout, std::uint16_t index,
                         std::vector<std::uint8_t>& pixels);

/// Appends the canonical record of `row` to `out`.
void append_row_encoding(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row);

/// The canonical encoding of a picture of `image`'s size, as an entry stores it.
std::vector<std::uint8_t> encode_picture(std::span<const std::uint8_t> pixels,
                                         const vek::RawImage& image);

/// Decodes an encoding held in memory into `pixels`; false when it is not exactly `height`
/// well-formed records of `width`-byte rows.
bool decode_encoding(std::span<const std::uint8_t> encoding, const vek::RawImage& image,
                     std::vector<std::uint8_t>& pixels);

/// Compresses encodings, one zstd frame each, reusing one context.
/// The zstd level of a patch vek diff writes: a patch is made once and sent many times, and
/// the pictures of one run are few; a level above this costs many times the time for a percent
/// or two.
inline constexpr int PATCH_COMPRESSION_LEVEL = 9;

class Compressor {
 public:
  /// Compresses at zstd's `level`.
  explicit Compressor(int level = PATCH_COMPRESSION_LEVEL);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  /// The frame of `bytes` without its magic number, referring to `reference` (none when
  /// empty); empty when zstd fails (out of memory).
  std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes,
                                     std::span<const std::uint8_t> reference = {});

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

/// Where a frame ends, and what it says it holds.
struct FrameExtent {
  /// Bytes of the frame.
  std::size_t size = 0;
  /// The content size its header records.
  std::uint64_t content_size = 0;
};

/// The frame without its magic number that starts `bytes`, found by its header and its blocks'
/// headers alone; no value when its header or a block's is not one, when it records no content
/// size or names a dictionary, or when it runs past `bytes`.
std::optional<FrameExtent> measure_frame(std::span<const std::uint8_t> bytes);

/// Whether `frame` is one whole zstd frame that says it holds exactly `length` bytes, no more
/// than such a frame can: checked before anything is allocated for it.
bool frame_of_length(std::span<const std::uint8_t> frame, std::uint64_t length);

/// The bytes of one zstd frame that must give exactly `length` bytes, compressed with
/// `reference` (none when empty); no value when the frame is not that.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> frame,
                                                    std::uint64_t length,
                                                    std::span<const std::uint8_t> reference = {});

/// The encoding a patch carries for `entry`, when it is `encoded_length` bytes that decode to
/// a picture of the patch's size with the entry's new checksum (left in `pixels`); no value
/// otherwise. `base` is the base's picture, for a frame compressed against it.
std::optional<std::vector<std::uint8_t>> checked_encoding(const Patch& patch,
                                                          const PatchEntry& entry,
                                                          std::span<const std::uint8_t> base,
                                                          std::vector<std::uint8_t>& pixels);

}  // namespace vek_cli
