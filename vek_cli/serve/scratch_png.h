// A PNG drawn into a scratch file rather than memory and sent from there in pieces: the PNG of
// a 65535 × 65535 picture may be gigabytes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "image/writer.h"
#include "vek_cli/serve/answer.h"

namespace vek_cli::serve {

/// Draws a PNG of `width` × `height` with `look` through DRAW into a scratch file (in TMPDIR,
/// else /tmp, gone from the directory once drawn) and answers with it, read in pieces as the
/// answer is written.
std::optional<Refusal> send_png_from_scratch(
    httplib::Response& res, std::uint32_t width, std::uint32_t height, image::WriteOptions look,
    const std::function<std::optional<Refusal>(image::ImageWriter&)>& draw);

}  // namespace vek_cli::serve
