// One entry written as an image file, row by row from its records.
#pragma once

#include <cstdint>
#include <string>

#include "image/writer.h"
#include "vek/io/file.h"
#include "vek/survey.h"

namespace vek_cli {

/// How writing an entry's image ended.
struct EntryImageResult {
  bool written = false;
  /// When not written: what is wrong, naming the VEK file or the image file.
  std::string message;
};

/// Writes entry `index` of `vek` (named `vek_name`) to `path`. A broken entry leaves `path` as
/// it was. Threads may write entries of the same file at once.
EntryImageResult write_entry_image(vek::File& vek, const std::string& vek_name,
                                   const vek::Layout& layout, std::uint16_t index,
                                   const std::string& path, const image::WriteOptions& look);

}  // namespace vek_cli
