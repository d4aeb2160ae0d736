// PNGs in the forms the writer never makes (grey, RGB, RGBA, low depths, interlaced, tRNS),
// made through libpng for fuzz seeds and benchmarks. Not part of the vek program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace image {

/// The layout of a sample PNG, in libpng's terms.
struct SamplePngForm {
  int colour_type = 0;  ///< PNG_COLOR_TYPE_...
  int bit_depth = 8;
  bool interlaced = false;
  bool trns = false;  ///< a tRNS chunk: index 0, or grey 1, or RGB (1, 2, 3) transparent
};

/// Gives the samples of row `y`, one a byte (two, big-endian, at 16 bits): `context` is the
/// caller's. Called once a row, or once a row for each of the seven passes when interlaced.
using SampleRowFiller = void (*)(void* context, std::uint32_t y, std::uint8_t* samples);

/// Bytes of one row's samples as the filler gives them.
std::size_t sample_row_bytes(const SamplePngForm& form, std::uint32_t width);

/// Writes a PNG of `width` × `height` to `path`, row by row from `fill`; for a palette
/// image, colour i of PLTE is grey level i. False, with `error` set, when it cannot.
bool write_sample_png(const std::string& path, const SamplePngForm& form, std::uint32_t width,
                      std::uint32_t height, SampleRowFiller fill, void* context,
                      std::string& error);

}  // namespace image
