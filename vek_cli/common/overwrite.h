// What a command that writes images may write over: never a VEK file, an image it made before
// only when asked to.
#pragma once

#include <string>
#include <vector>

namespace vek_cli {

/// Whether `path` is a regular file that holds a VEK file: by its name (`.vek`) or by its
/// contents (a header and table of at least one entry, every one of which decodes, in no
/// other format).
bool holds_vek_file(const std::string& path);

/// Why a command may not write the images `paths`, naming the first refused: one that holds a
/// VEK file is never written over (`is a VEK file; WRITTEN_AS`, say `the sheet is a PNG`), any
/// other that exists only with `force` (`already exists; --force writes over it`). Empty when
/// every path may be written.
std::string overwrite_refusal(const std::vector<std::string>& paths, const std::string& written_as,
                              bool force);

}  // namespace vek_cli
