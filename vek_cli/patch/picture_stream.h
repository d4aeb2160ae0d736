// A picture too large to hold put into a patch a row at a time: read from its file, its
// checksum taken and its encoding compressed as the rows come, so that memory stays a row and
// zstd's window whatever the picture's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/patch/patch_writer.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

/// Pictures of more pixels than this go into a patch a row at a time, without the base's
/// encoding as a reference (which would be held whole); those of this or fewer are held whole.
inline constexpr std::uint64_t STREAMED_PICTURE_PIXELS = 1u << 20;

/// An entry's picture read a row at a time.
struct PictureScan {
  PictureRead read;
  std::uint64_t checksum = 0;        ///< picture_checksum of its pixels
  std::uint64_t encoded_length = 0;  ///< bytes of its canonical encoding
};

/// Reads entry `index` of `file` (of `layout`) a row at a time.
PictureScan scan_picture(const vek::File& file, const vek::Layout& layout, std::uint16_t index);

/// The picture_checksum of the picture whose encoding is the `length` bytes at `at` of `file`,
/// read a row at a time; no value when they are not `image.height` records of rows of
/// `image.width` bytes, or cannot be read.
std::optional<std::uint64_t> encoding_checksum(const vek::File& file, std::uint64_t at,
                                               std::uint64_t length, const vek::RawImage& image);

/// Adds entry `index` of `file`, scanned as `scan`, to `writer` as the new picture of a patch
/// entry whose base's checksum is `base_checksum`: its canonical encoding made and compressed
/// at zstd's `level` a row at a time. Gives what failed in words, or nothing.
std::string stream_entry(const vek::File& file, const vek::Layout& layout, std::uint16_t index,
                         const PictureScan& scan, std::uint64_t base_checksum, int level,
                         PatchWriter& writer);

}  // namespace vek_cli
