// Making a patch from pictures: for each changed entry, the picture the file holds now (the
// base) and the one it is to hold. `vek diff` makes one of two files; a reverse patch (the
// pictures about to be written as the base, those in the file now as the new ones) undoes a
// change.
#pragma once

#include <cstdint>
#include <span>

#include "vek/survey.h"
#include "vek_cli/patch/patch_file.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

/// A patch made an entry at a time; only the compressed encodings are kept.
class PatchBuilder {
 public:
  /// A patch for files of `base`'s size and entry count, against `base`'s header, its pictures
  /// compressed at zstd's `level`.
  explicit PatchBuilder(const vek::Layout& base, int level = PATCH_COMPRESSION_LEVEL);

  /// Adds entry `index` (above every index added before), whose picture `base` is to become
  /// `now`, both width × height bytes; false when compression fails (out of memory).
  bool add(std::uint16_t index, std::span<const std::uint8_t> base,
           std::span<const std::uint8_t> now);

  /// The patch made so far.
  const Patch& patch() const { return patch_; }
  /// Hands over the patch.
  Patch take() { return std::move(patch_); }

 private:
  Patch patch_;
  Compressor compressor_;
};

}  // namespace vek_cli
