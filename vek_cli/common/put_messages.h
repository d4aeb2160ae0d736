// The words in which a put that did not happen, or stopped part way, is reported: `vek put`
// prints them and `vek serve` gives them back to the page.
#pragma once

#include <cstdint>
#include <string>

#include "vek/write/put.h"

namespace vek_cli {

/// What went wrong with a put into entry `entry` that did not end `done`, to follow `FILE: `;
/// the system's words for the failure when the put recorded one.
std::string put_failure(const vek::PutResult& result, std::uint16_t entry);

}  // namespace vek_cli
