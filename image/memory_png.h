// An indexed PNG made in memory, for answers sent over the network rather than files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/writer.h"

namespace image {

/// Starts an indexed PNG of `width` × `height` whose bytes are appended to `out` as the rows
/// come, with the text chunk `options` asks for; `options.format` is not looked at. No value, with
/// `error` set, when it cannot start. `out` must outlive the writer.
std::unique_ptr<ImageWriter> start_png_in_memory(std::string& out, std::uint32_t width,
                                                 std::uint32_t height, const WriteOptions& options,
                                                 std::string& error);

}  // namespace image
