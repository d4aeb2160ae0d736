// Palettes and pictures for scripts, by the vek program's rules: a palette read as --palette
// reads it, indices drawn as an export draws them, colours turned into indices as `vek put`
// turns a PNG's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/palette.h"
#include "python/failure.h"

namespace vek_python {

/// Loads the palette `name` ("grey", JASC, GIMP, raw or an indexed PNG) into `palette`.
std::optional<Failure> load_palette(const std::string& name, image::Palette& palette);

/// A palette of 256 RGB triples, `rgb`, named `name` in messages.
image::Palette palette_of(const std::uint8_t* rgb, std::string name);

/// The RGBA pixels of `count` indices as an exported PNG shows them: each index its palette
/// colour, opaque, but index 0 fully transparent unless `opaque`.
void draw_rgba(const std::uint8_t* indices, std::size_t count, const image::Palette& palette,
               bool opaque, std::uint8_t* rgba);

/// A picture of `channels` 8-bit samples a pixel (grey, grey and alpha, RGB or RGBA).
struct ColourPicture {
  const std::uint8_t* samples = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
};

/// Turns `picture` into `picture.width` × `picture.height` indices of `palette` at `indices`,
/// exactly as `vek put` reads a PNG of those pixels: repeated colours keep the index `current`
/// has (the entry's pixels now; null for a new entry), index 0 is blank, partial alpha is
/// refused unless `nearest`, which maps colours to the nearest in CIELAB. `notes` gets what
/// `vek put` would tell on standard error.
std::optional<Failure> map_colours(const ColourPicture& picture, const image::Palette& palette,
                                   bool nearest, const std::uint8_t* current, std::uint8_t* indices,
                                   std::vector<std::string>& notes);

}  // namespace vek_python
