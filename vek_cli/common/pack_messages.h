// The words in which a pack that did not happen is reported: `vek pack` prints them and the
// Python module raises them.
#pragma once

#include <string>

#include "vek/write/pack.h"

namespace vek_cli {

/// What went wrong with a pack that did not end `done`, naming the file it is about: the
/// manifest (`manifest_path`, or what stands for the images) or the file made (`out`).
/// `import_problem` is what the source kept about an image it could not give.
std::string pack_failure(const vek::PackResult& result, const std::string& manifest_path,
                         const std::string& out, const std::string& import_problem);

}  // namespace vek_cli
