// Turning the pixels of a decoded PNG row into byte values: colours through the target
// palette, and an indexed image's own indices where its palette agrees with the target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image/colour_index.h"
#include "image/colour_mapper.h"

namespace image {

/// Why a pixel was refused, for its message.
struct PixelRefusal {
  Mapping why = Mapping::exact;
  Colour colour;
  std::uint8_t alpha = 255;
  /// For an index past the image's own palette: the index and how many colours that has.
  int index = -1;
  int colours = 0;
};

/// Byte values for the pixels of decoded rows, at 8 bits a sample.
class PixelValues {
 public:
  virtual ~PixelValues() = default;
  /// Converts `count` pixels into `out`; on a pixel refused, gives its number in the row and
  /// keeps why in `refusal`.
  virtual std::optional<std::uint32_t> convert(const std::uint8_t* in, std::uint32_t count,
                                               std::uint8_t* out) = 0;
  /// The message for the pixel refused last, at (`x`, `y`) of the image `path`.
  std::string refusal_message(const std::string& path, std::uint32_t x, std::uint32_t y,
                              const Palette& palette) const;

 protected:
  PixelRefusal refusal_;
};

/// Grey (1 channel), grey and alpha (2), RGB (3) or RGBA (4) pixels, mapped by colour.
class ColourPixels : public PixelValues {
 public:
  ColourPixels(int channels, ColourMapper& mapper) : channels_(channels), mapper_(mapper) {}
  std::optional<std::uint32_t> convert(const std::uint8_t* in, std::uint32_t count,
                                       std::uint8_t* out) override;

 private:
  int channels_;
  ColourMapper& mapper_;
};

/// The palette an indexed PNG holds: PLTE's colours and tRNS's alphas.
struct PngPalette {
  std::array<std::uint8_t, 256 * 3> rgb{};
  std::array<std::uint8_t, 256> alpha{};
  int count = 0;
  /// The colour of entry `i`.
  Colour colour(int i) const { return {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}; }
};

/// What an index of an indexed image becomes, once known.
struct IndexValue {
  enum State : std::uint8_t { unknown, exact, nearest };
  std::uint8_t value = 0;
  State state = unknown;
};

/// An image's indices are kept as they are when every index it uses has, in its own palette,
/// the target palette's colour for that index; otherwise every index is mapped by its colour
/// (blank where tRNS makes it fully transparent). This tells when the two differ.
class IndexPlan {
 public:
  IndexPlan(const PngPalette& own, const Palette& target);
  /// True when the outcome depends on which indices the image uses: some index would be kept
  /// though its colour maps to another index, and some other cannot be kept.
  bool depends_on_use() const { return has_remapped_ && has_unkept_; }
  /// True when none of the indices `used` stops the image from keeping its own.
  bool keeps_own(const std::array<bool, 256>& used) const;
  /// What each index becomes, as far as known before any pixel: blank for a transparent entry,
  /// itself for one kept when `keep_own`, the rest mapped as the pixels come.
  std::array<IndexValue, 256> table(bool keep_own) const;

 private:
  std::array<bool, 256> blank_{};
  std::array<bool, 256> keepable_{};
  std::array<bool, 256> unkept_{};
  bool has_remapped_ = false;
  bool has_unkept_ = false;
};

/// The pixels of an indexed image, through a table of what each index becomes.
class IndexedPixels : public PixelValues {
 public:
  IndexedPixels(const std::array<IndexValue, 256>& table, const PngPalette& own,
                ColourMapper& mapper)
      : table_(table), own_(own), mapper_(mapper) {}
  std::optional<std::uint32_t> convert(const std::uint8_t* in, std::uint32_t count,
                                       std::uint8_t* out) override;

 private:
  bool resolve(std::uint8_t index);

  std::array<IndexValue, 256> table_;
  const PngPalette& own_;
  ColourMapper& mapper_;
};

/// An indexed image's indices as they are, noting which are used.
class UsedIndices : public PixelValues {
 public:
  std::optional<std::uint32_t> convert(const std::uint8_t* in, std::uint32_t count,
                                       std::uint8_t* out) override;
  /// The indices seen so far.
  std::array<bool, 256> used{};
};

}  // namespace image
