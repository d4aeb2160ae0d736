// Making a patch from pictures: for each changed entry, the picture the file holds now (the
// base) and the one it is to hold. `vek diff` makes one of two files; a reverse patch (the
// pictures about to be written as the base, those in the file now as the new ones) undoes a
// change.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vek/survey.h"
#include "vek_cli/patch/patch_file.h"
#include "vek_cli/patch/patch_writer.h"
#include "vek_cli/patch/pictures.h"

namespace vek_cli {

/// A patch made an entry at a time: kept in memory (only the compressed encodings), or each
/// entry handed to a writer as it is made.
class PatchBuilder {
 public:
  /// A patch for files of `base`'s size and entry count, against `base`'s header, its pictures
  /// compressed at zstd's `level`; with a `writer`, its entries go there and none is kept.
  explicit PatchBuilder(const vek::Layout& base, int level = PATCH_COMPRESSION_LEVEL,
                        PatchWriter* writer = nullptr);

  /// Adds entry `index` (above every index added before), whose picture `base` is to become
  /// `now`, both width × height bytes; gives what failed in words, or nothing (a write that
  /// failed is told by the writer's problem()).
  std::string add(std::uint16_t index, std::span<const std::uint8_t> base,
                  std::span<const std::uint8_t> now);

  /// The patch kept so far.
  const Patch& patch() const { return patch_; }
  /// Hands over the patch.
  Patch take() { return std::move(patch_); }

 private:
  Patch patch_;
  Compressor compressor_;
  PatchWriter* writer_;
};

}  // namespace vek_cli
