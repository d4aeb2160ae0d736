// The words in which a put that did not happen, or stopped part way, is reported: `vek put`
// prints them and `vek serve` gives them back to the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vek/write/commit.h"
#include "vek/write/put.h"

namespace vek_cli {

/// The words for a failed write that left every old byte as it was (Leftover nothing or tail),
/// whatever the run (`run`: "put" or "import"); no value for the other states, whose words
/// differ between one entry and many.
std::optional<std::string> old_bytes_kept(vek::Leftover left, bool flush_failed,
                                          std::uint64_t copies_at, const std::string& run);

/// What a batch that failed part way left, in words, for a run called `run` ("import"):
/// every state keeps each slot on a whole image; `again` tells how to finish what a run cut
/// short left (`import again to finish`).
std::string batch_leftover(const vek::BatchResult& result, const std::string& run,
                           const std::string& again);

/// What went wrong with a put into entry `entry` that did not end `done`, to follow `FILE: `;
/// the system's words for the failure when the put recorded one.
std::string put_failure(const vek::PutResult& result, std::uint16_t entry);

}  // namespace vek_cli
