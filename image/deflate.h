// Compressing a PNG's image data whole, with libdeflate: at level 5 it deflates sprites'
// scanlines 2.1 times as fast as zlib's fastest level, into streams 1.7 % smaller, and pixel
// art into streams 15 % smaller (bench/deflate_floor, bench/image_bench). So a picture that fits
// in memory is compressed by it, and only its chunks are left to libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace image {

/// Replaces `out` with the zlib stream of the `size` bytes at `data`, made by the calling
/// thread's compressor, which it keeps for the next call; false when there is no memory for it.
bool deflate_whole(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

}  // namespace image
