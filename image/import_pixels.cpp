/*
 * Turns rows of decoded pixels into byte values, either by looking colours up through a
 * ColourMapper or by keeping an indexed image's own indices. A row goes through convert(), which
 * gives nothing on success or the number of the pixel that stopped it, with the reason left in
 * refusal_ for refusal_message(). After that, count_refused() only tallies, and missing_words()
 * puts the tally into words. For indexed images, IndexPlan compares the two palettes and its
 * table() seeds IndexedPixels, which fills unknown entries as they first occur. UsedIndices
 * gathers the set that keeps_own() judges. The mapper and the image's palette are held by
 * reference, so they must outlive the converters.
 */
#include "image/import_pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace image {

std::string PixelValues::refusal_message(const std::string& path, std::uint32_t x, std::uint32_t y,
                                         const Palette& palette) const {
  // Holds only the text after the path, which is joined as a string, so a long path cannot cut the
  // reason short.
  char text[160];
  // Tested first, because an index past the PLTE also carries not_in_palette but has no colour to
  // show.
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

std::string PixelValues::missing_words(const PixelRefusal& first) const {
  if (first.index >= 0 || first.why != Mapping::not_in_palette || missing_pixels_ == 0) return {};
  // One missing pixel gives "; 1 pixel of 1 colour is not in it; --nearest maps it to the nearest
  // palette colour". The verb and pronoun follow the pixel count, the word "colour" its own count.
  const bool one = missing_pixels_ == 1;
  return "; " + std::to_string(missing_pixels_) + (one ? " pixel" : " pixels") + " of " +
         std::to_string(missing_colours_) + (missing_colours_ == 1 ? " colour" : " colours") +
         (one ? " is" : " are") + " not in it; --nearest maps " + (one ? "it" : "them") +
         " to the nearest palette colour";
}

void PixelValues::count_missing(Colour colour) {
  ++missing_pixels_;
  const std::uint32_t key =
      std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
  // The pixel is already counted here, so a run skips only the lookup of its colour.
  if (key == last_missing_) return;  // pictures come in runs of one colour
  last_missing_ = key;
  // An empty missing_seen_ means the set is still in use; once sized, the bits take over for good.
  if (missing_seen_.empty()) {
    if (missing_listed_.insert(key).second) ++missing_colours_;
    if (missing_listed_.size() < MOST_LISTED) return;
    missing_seen_.resize(std::size_t{1} << 24);
    // The listed colours must be carried over, or each would be counted as new when it next came
    // up.
    for (const std::uint32_t listed : missing_listed_) missing_seen_[listed] = true;
    missing_listed_ = {};
    return;
  }
  if (!missing_seen_[key]) {
    missing_seen_[key] = true;
    ++missing_colours_;
  }
}

namespace {

// A pixel's colour and alpha in one key, 40 bits long.
std::uint64_t pixel_key(Colour colour, std::uint8_t alpha) {
  // Red 1, green 2, blue 3 and alpha 255 give 0x010203FF. With alpha in the key, equal colours of
  // different opacity never share a cached result.
  return std::uint64_t{colour.red} << 24 | std::uint64_t{colour.green} << 16 |
         std::uint64_t{colour.blue} << 8 | alpha;
}

constexpr std::uint64_t NO_PIXEL = 0xFFFFFFFFFFFu;  // longer than any pixel's key

bool is_refusal(Mapping how) {
  return how == Mapping::not_in_palette || how == Mapping::partly_transparent;
}

}  // namespace

std::optional<std::uint32_t> ColourPixels::convert(const std::uint8_t* in, std::uint32_t count,
                                                   std::uint8_t* out) {
  // Pictures come in runs of one colour: a pixel like the one before takes its value.
  std::uint64_t last_key = NO_PIXEL;
  Mapping last_how = Mapping::exact;
  std::uint8_t last_value = 0;
  for (std::uint32_t i = 0; i < count; ++i, in += channels_) {
    const Colour colour = colour_at(in);
    const std::uint8_t alpha = alpha_at(in);
    const std::uint64_t key = pixel_key(colour, alpha);
    if (key == last_key) {
      out[i] = last_value;
      // map() counts the pixel it is called for, so repeats that skip it are counted here: a run
      // of five nearest pixels is one by map() and four by this line.
      if (last_how == Mapping::nearest) mapper_.count_nearest(1);
      continue;
    }
    const Mapping how = mapper_.map(colour, alpha, out[i]);
    // Returning before the cache is updated means last_how is never a refusal in this loop.
    if (is_refusal(how)) {
      refusal_ = {how, colour, alpha, -1, 0};
      return i;
    }
    last_key = key;
    last_how = how;
    last_value = out[i];
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ColourPixels::count_refused(const std::uint8_t* in,
                                                         std::uint32_t count) {
  std::optional<std::uint32_t> first;
  std::uint64_t last_key = NO_PIXEL;
  Mapping last_how = Mapping::exact;
  for (std::uint32_t i = 0; i < count; ++i, in += channels_) {
    const Colour colour = colour_at(in);
    const std::uint8_t alpha = alpha_at(in);
    const std::uint64_t key = pixel_key(colour, alpha);
    // Unlike convert(), a refusal is remembered too, so a run of refused pixels asks the mapper
    // once but is still counted pixel by pixel.
    if (key != last_key) {
      std::uint8_t value = 0;
      last_how = mapper_.map(colour, alpha, value);
      last_key = key;
    }
    if (!is_refusal(last_how)) continue;
    if (!first) {
      first = i;
      refusal_ = {last_how, colour, alpha, -1, 0};
    }
    // Partly transparent pixels can be the first refused but are left out of the tally, which is
    // about colours only.
    if (last_how == Mapping::not_in_palette) count_missing(colour);
  }
  return first;
}

IndexPlan::IndexPlan(const PngPalette& own, const Palette& target) {
  const int count = std::min(own.count, 256);
  // An --opaque export's PLTE and no tRNS: its index 0 is blank drawn in its colour.
  bool opaque_export = count == 256;
  for (int i = 0; i < count && opaque_export; ++i) {
    opaque_export = own.alpha[i] == 255 && own.colour(i) == target.colours[i];
  }
  for (int i = 0; i < count; ++i) {
    blank_[i] = own.alpha[i] == 0;
    // A fully transparent entry is neither keepable nor unkept: it becomes 0 under either plan, so
    // it must not sway the choice.
    if (blank_[i]) continue;
    const Colour colour = own.colour(i);
    // Index 0 needs more than a matching colour: with a 16-entry PLTE, opaque_export is false, so
    // an opaque entry 0 is mapped by colour while a matching opaque entry 5 keeps its index.
    keepable_[i] = own.alpha[i] == 255 && colour == target.colours[i] && (i != 0 || opaque_export);
    unkept_[i] = !keepable_[i];
    has_unkept_ = has_unkept_ || unkept_[i];
    // Mapped by colour, an index whose colour another target index has too may become that
    // one, as the entry's pixels say.
    const auto same = std::count(target.colours.begin(), target.colours.end(), colour);
    // The count includes entry i itself, so only a result above 1 means another index shares the
    // colour.
    has_remapped_ = has_remapped_ || (keepable_[i] && same > 1);
  }
}

bool IndexPlan::keeps_own(const std::array<bool, 256>& used) const {
  // Blank entries and indices past the palette's count have unkept_ false, so using them does not
  // prevent keeping.
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i] && unkept_[i]) return false;
  }
  return true;
}

std::array<IndexValue, 256> IndexPlan::table(bool keep_own) const {
  // Entries start as unknown, and those past the palette's count stay so, which sends them to
  // resolve() to be refused there.
  std::array<IndexValue, 256> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (blank_[i]) {
      out[i] = {0, IndexValue::exact};
    } else if (keep_own && keepable_[i]) {
      out[i] = {static_cast<std::uint8_t>(i), IndexValue::exact};
    }
  }
  return out;
}

// Settles one index on its first use and stores the result in table_, so later pixels skip the
// mapper. On refusal the state is left unknown; count_refused() marks it refused itself.
bool IndexedPixels::resolve(std::uint8_t index) {
  if (index >= own_.count) {
    refusal_ = {Mapping::not_in_palette, {}, 255, index, own_.count};
    return false;
  }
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
      // Read from the table again, since entry is a copy made before resolve() filled in the
      // value.
      out[i] = table_[in[i]].value;  // the mapper counted this first pixel itself
    } else {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> IndexedPixels::count_refused(const std::uint8_t* in,
                                                          std::uint32_t count) {
  std::optional<std::uint32_t> first;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A reference, so that the refused state set below lasts for later pixels and rows.
    IndexValue& entry = table_[in[i]];
    if (entry.state == IndexValue::unknown && !resolve(in[i])) entry.state = IndexValue::refused;
    if (entry.state != IndexValue::refused) continue;
    // A refused index is resolved once; its refusal is told again for the first in a row.
    const PixelRefusal why =
        in[i] >= own_.count ? PixelRefusal{Mapping::not_in_palette, {}, 255, in[i], own_.count}
                            : PixelRefusal{own_.alpha[in[i]] == 255 ? Mapping::not_in_palette
                                                                    : Mapping::partly_transparent,
                                           own_.colour(in[i]), own_.alpha[in[i]], -1, 0};
    if (!first) {
      first = i;
      refusal_ = why;
    }
    // An index past the palette has no colour of its own, so it is kept out of the colour tally.
    if (why.index < 0 && why.why == Mapping::not_in_palette) count_missing(why.colour);
  }
  return first;
}

std::optional<std::uint32_t> UsedIndices::convert(const std::uint8_t* in, std::uint32_t count,
                                                  std::uint8_t* out) {
  // Marks add up over rows, as nothing here clears them, so the set covers the whole image only
  // after its last row.
  for (std::uint32_t i = 0; i < count; ++i) used[in[i]] = true;
  std::memcpy(out, in, count);
  return std::nullopt;
}

}  // namespace image
