// The text chunks of a PNG, read through libpng: what a program recorded beside the pixels.
#pragma once

#include <optional>
#include <string>

namespace image {

/// The text a tEXt, zTXt or iTXt chunk anywhere before IEND holds under `keyword`; no value
/// when there is none, with `error` set (naming the file) when the PNG cannot be read. Memory
/// stays a row of the image and the text chunks.
std::optional<std::string> png_text(const std::string& path, const std::string& keyword,
                                    std::string& error);

}  // namespace image
