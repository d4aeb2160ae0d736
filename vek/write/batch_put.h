// Putting many new images into a VEK file in one run, with the promise of a single put for the
// whole batch, by the commit protocol: their encodings are copied from a file that holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "vek/io/file.h"
#include "vek/write/commit.h"

namespace vek {

/// Commits `changes` into the VEK file whose length is `old_size` (see commit_changes), each
/// change's encoding read from `source` (such as a scratch file) at its `source_at`. A failure
/// to read the source is a failure to write. `watch`, when given, is told before the first write.
BatchResult put_batch(File& vek, std::uint64_t old_size, const File& source,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots,
                      CommitWatch* watch = nullptr);

}  // namespace vek
