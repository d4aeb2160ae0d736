/*
 * Turns rows of pixels into one-byte palette values, from grey or colour samples or from a PNG's
 * own indices. Each convert() returns nothing when the whole row is done, or the position of the
 * first pixel it refuses; the two mapping converters then leave the details in refusal_, from
 * which refusal_message() builds its text. IndexPlan compares the PNG's palette with the target to
 * tell which indices can stay as they are.
 */
#include "image/import_pixels.h"

#include <cstdio>
#include <cstring>

namespace image {

// Call this only after a convert() has refused a pixel, as it reads what that call left in
// refusal_. An index of 0 or more means the index itself was out of range; -1 means the colour or
// its alpha was refused.
std::string PixelValues::refusal_message(const std::string& path, std::uint32_t x, std::uint32_t y,
                                         const Palette& palette) const {
  char text[160];
  if (refusal_.index >= 0) {
    std::snprintf(text, sizeof text,
                  ": pixel (%u, %u) has index %d, past the %d colours of its PLTE", x, y,
                  refusal_.index, refusal_.colours);
    return path + text;
  }
  if (refusal_.why == Mapping::partly_transparent) {
    std::snprintf(text, sizeof text,
                  ": pixel (%u, %u) is partly transparent (alpha %u); --nearest treats alpha "
                  "below 128 as blank",
                  x, y, unsigned{refusal_.alpha});
    return path + text;
  }
  std::snprintf(text, sizeof text,
                ": pixel (%u, %u) is #%02x%02x%02x, which is not in the palette ", x, y,
                refusal_.colour.red, refusal_.colour.green, refusal_.colour.blue);
  return path + text + palette.name;
}

std::optional<std::uint32_t> ColourPixels::convert(const std::uint8_t* in, std::uint32_t count,
                                                   std::uint8_t* out) {
  const bool grey = channels_ <= 2;
  const bool with_alpha = channels_ == 2 || channels_ == 4;
  // Pictures come in runs of one colour: a pixel like the one before takes its value.
  std::uint64_t last_key = 0xFFFFFFFFFFu;  // no pixel has this key: it is 40 bits long
  Mapping last_how = Mapping::exact;
  std::uint8_t last_value = 0;
  for (std::uint32_t i = 0; i < count; ++i, in += channels_) {
    const Colour colour = grey ? Colour{in[0], in[0], in[0]} : Colour{in[0], in[1], in[2]};
    const std::uint8_t alpha = with_alpha ? in[channels_ - 1] : 255;
    const std::uint64_t key = std::uint64_t{colour.red} << 24 | std::uint64_t{colour.green} << 16 |
                              std::uint64_t{colour.blue} << 8 | alpha;
    if (key == last_key) {
      out[i] = last_value;
      // The mapper is skipped for a repeat, so the repeat must be counted here or the total of
      // nearest matches would fall short.
      if (last_how == Mapping::nearest) mapper_.count_nearest(1);
      continue;
    }
    const Mapping how = mapper_.map(colour, alpha, out[i]);
    if (how == Mapping::not_in_palette || how == Mapping::partly_transparent) {
      refusal_ = {how, colour, alpha, -1, 0};
      return i;
    }
    last_key = key;
    last_how = how;
    last_value = out[i];
  }
  return std::nullopt;
}

// An opaque entry is keepable when the target has the same colour at the same index. If the target
// holds that colour at 3 and 7 and find() gives 3, own entry 7 is keepable yet counts as remapped,
// since a lookup by colour would move it.
IndexPlan::IndexPlan(const PngPalette& own, const Palette& target) {
  const ColourIndex by_colour(target);
  for (int i = 0; i < own.count && i < 256; ++i) {
    blank_[i] = own.alpha[i] == 0;
    if (blank_[i]) continue;
    const Colour colour = own.colour(i);
    keepable_[i] = own.alpha[i] == 255 && colour == target.colours[i];
    unkept_[i] = !keepable_[i];
    has_unkept_ = has_unkept_ || unkept_[i];
    has_remapped_ = has_remapped_ || (keepable_[i] && by_colour.find(colour) != i);
  }
}

// One used entry that is visible but not keepable rules out keeping for the whole image; blank
// entries and unused ones don't.
bool IndexPlan::keeps_own(const std::array<bool, 256>& used) const {
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i] && unkept_[i]) return false;
  }
  return true;
}

std::array<IndexValue, 256> IndexPlan::table(bool keep_own) const {
  std::array<IndexValue, 256> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Fully transparent entries become 0 whatever keep_own says, so this test comes before the
    // keepable one.
    if (blank_[i]) {
      out[i] = {0, IndexValue::exact};
    } else if (keep_own && keepable_[i]) {
      out[i] = {static_cast<std::uint8_t>(i), IndexValue::exact};
    }
  }
  return out;
}

bool IndexedPixels::resolve(std::uint8_t index) {
  if (index >= own_.count) {
    refusal_ = {Mapping::not_in_palette, {}, 255, index, own_.count};
    return false;
  }
  // A reference, so the answer is stored in the table and later pixels with this index skip the
  // mapper. The state is set only on success.
  IndexValue& entry = table_[index];
  const Colour colour = own_.colour(index);
  const Mapping how = mapper_.map(colour, own_.alpha[index], entry.value);
  if (how == Mapping::not_in_palette || how == Mapping::partly_transparent) {
    refusal_ = {how, colour, own_.alpha[index], -1, 0};
    return false;
  }
  entry.state = how == Mapping::nearest ? IndexValue::nearest : IndexValue::exact;
  return true;
}

std::optional<std::uint32_t> IndexedPixels::convert(const std::uint8_t* in, std::uint32_t count,
                                                    std::uint8_t* out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const IndexValue entry = table_[in[i]];
    if (entry.state == IndexValue::exact) {
      out[i] = entry.value;
    } else if (entry.state == IndexValue::nearest) {
      out[i] = entry.value;
      mapper_.count_nearest(1);
    } else if (resolve(in[i])) {
      // Read from the table again, because entry is a copy taken before resolve() filled it in.
      out[i] = table_[in[i]].value;  // the mapper counted this first pixel itself
    } else {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> UsedIndices::convert(const std::uint8_t* in, std::uint32_t count,
                                                  std::uint8_t* out) {
  // Marks are only ever added, so they build up over successive rows; the indices pass through
  // unchanged and none is refused.
  for (std::uint32_t i = 0; i < count; ++i) used[in[i]] = true;
  std::memcpy(out, in, count);
  return std::nullopt;
}

}  // namespace image
