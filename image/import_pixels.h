// Turning the pixels of a decoded PNG row into byte values: colours through the target
// palette, and an indexed image's own indices where its palette agrees with the target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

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
  /// Once a pixel was refused, the rest of the image is only looked at: counts the pixels of
  /// `count` whose colour is not in the palette, and gives the first refused for any reason,
  /// keeping why as convert() does.
  virtual std::optional<std::uint32_t> count_refused(const std::uint8_t* in,
                                                     std::uint32_t count) = 0;
  /// The message for the pixel refused last, at (`x`, `y`) of the image `path`.
  std::string refusal_message(const std::string& path, std::uint32_t x, std::uint32_t y,
                              const Palette& palette) const;
  /// What to add to the message of the first pixel refused once the whole image was looked
  /// at: how many pixels of how many colours are not in the palette, and what --nearest does;
  /// empty when that pixel was refused for another reason.
  std::string missing_words(const PixelRefusal& first) const;
  /// Why the pixel refused last was.
  const PixelRefusal& refusal() const { return refusal_; }

 protected:
  /// Counts a pixel whose colour is not in the palette.
  void count_missing(Colour colour);

  PixelRefusal refusal_;

 private:
  std::uint64_t missing_pixels_ = 0;
  std::uint64_t missing_colours_ = 0;
  std::uint32_t last_missing_ = 0xFFFFFFFF;  // no colour has this key
  // The colours missing, few as a picture's are: a set, up to MOST_LISTED of them, then a bit
  // for each colour there is (2 MiB), so that threads refusing pictures at once cost little.
  static constexpr std::size_t MOST_LISTED = 4096;
  std::unordered_set<std::uint32_t> missing_listed_;
  std::vector<bool> missing_seen_;
};

/// Grey (1 channel), grey and alpha (2), RGB (3) or RGBA (4) pixels, mapped by colour.
class ColourPixels : public PixelValues {
 public:
  ColourPixels(int channels, ColourMapper& mapper) : channels_(channels), mapper_(mapper) {}
  std::optional<std::uint32_t> convert(const std::uint8_t* in, std::uint32_t count,
                                       std::uint8_t* out) override;
  std::optional<std::uint32_t> count_refused(const std::uint8_t* in, std::uint32_t count) override;

 private:
  Colour colour_at(const std::uint8_t* in) const {
    return channels_ <= 2 ? Colour{in[0], in[0], in[0]} : Colour{in[0], in[1], in[2]};
  }
  std::uint8_t alpha_at(const std::uint8_t* in) const {
    return channels_ == 2 || channels_ == 4 ? in[channels_ - 1] : 255;
  }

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
  enum State : std::uint8_t { unknown, exact, nearest, refused };
  std::uint8_t value = 0;
  State state = unknown;
};

/// An image's indices are kept as they are when every index it uses has, in its own palette,
/// the target palette's colour and transparency for that index: opaque, and for index 0 blank,
/// or opaque when the whole PLTE is the target's without tRNS, as an --opaque export writes it.
/// Otherwise every index is mapped by its colour (blank where tRNS makes it fully
/// transparent), and a colour several target indices have is resolved as RepeatedColours
/// says. This tells when the two differ.
class IndexPlan {
 public:
  IndexPlan(const PngPalette& own, const Palette& target);
  /// True when the outcome depends on which indices the image uses: some index would be kept
  /// though its colour is another target index's too, and some other cannot be kept.
  bool depends_on_use() const { return has_remapped_ && has_unkept_; }
  /// True when every index the image can use is kept, so that nothing is mapped by colour.
  bool keeps_all() const { return !has_unkept_; }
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
  std::optional<std::uint32_t> count_refused(const std::uint8_t* in, std::uint32_t count) override;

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
  /// Never refuses: every index is taken.
  std::optional<std::uint32_t> count_refused(const std::uint8_t*, std::uint32_t) override {
    return std::nullopt;
  }
  /// The indices seen so far.
  std::array<bool, 256> used{};
};

}  // namespace image
