// Seeds for the image layer's fuzz targets: palettes, and small PNG and PGM images.
#pragma once

#include <functional>
#include <string>

#include "support/vek_bytes.h"

namespace vek::fuzz {

/// Hands each seed to `seed` with the name of its target.
void make_image_seeds(
    const std::function<void(const std::string& target, const vek::test::Bytes& data)>& seed);

}  // namespace vek::fuzz
