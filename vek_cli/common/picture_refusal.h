// The words in which a picture that cannot go into a VEK file is refused: by vek put, pack and
// import, and by the server's save.
#pragma once

#include <string>

#include "image/import.h"

namespace vek_cli {

/// Why the picture of an import that did not end `done` cannot go into `file`, whose entries
/// are `entries` in size: `IMAGE is W x H; the entries of FILE are W x H` for one of another
/// size, else the import's own words, which name the image. Empty for an import that is done.
std::string picture_refusal(const image::ImportResult& imported, const std::string& file,
                            image::Size entries);

}  // namespace vek_cli
