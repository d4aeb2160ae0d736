// Seeds for the patch reader's fuzz target: patches vek diff would write.
#pragma once

#include <functional>
#include <string>

#include "support/vek_bytes.h"

namespace vek::fuzz {

/// Hands each seed to `seed` with the name of its target.
void make_patch_seeds(
    const std::function<void(const std::string& target, const vek::test::Bytes& data)>& seed);

}  // namespace vek::fuzz
