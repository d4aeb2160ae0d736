/*
 * Finds which palette indices share a colour, then corrects mapped rows in place so that a pixel
 * keeps the entry's own index where the colours agree. The constructor marks the repeats once;
 * resolve runs on rows and adds to counts that resolved later gathers into records.
 * repeated_colours_line turns those records into one message.
 */
#include "image/repeated_colours.h"

#include <cstdio>

namespace image {

RepeatedColours::RepeatedColours(const Palette& palette) : colours_(palette.colours) {
  // Index 0 is skipped as i but still compared as j, so with black at 0 and 16 only 16 is marked.
  for (std::size_t i = 1; i < colours_.size(); ++i) {
    for (std::size_t j = 0; j < colours_.size() && !repeated_[i]; ++j) {
      repeated_[i] = j != i && colours_[j] == colours_[i];
    }
    any_ = any_ || repeated_[i];
  }
}

void RepeatedColours::resolve(std::uint8_t* row, const std::uint8_t* current, std::uint32_t width,
                              bool keeps_blank) {
  if (!any_) return;
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t value = row[x];
    if (!repeated_[value]) continue;  // transparent pixels are 0 already, and 0 is never
    const std::uint8_t own = current != nullptr ? current[x] : value;
    // With 16 mapped and 200 in the entry, both black, 200 is stored and not counted; with a black
    // 0 there, keeps_blank decides.
    if (current != nullptr && colours_[own] == colours_[value] && (own != 0 || keeps_blank)) {
      row[x] = own;
    } else {
      ++counts_[value];
    }
  }
}

std::vector<RepeatResolved> RepeatedColours::resolved() const {
  std::vector<RepeatResolved> out;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    RepeatResolved colour{colours_[i], {}, static_cast<std::uint8_t>(i), counts_[i]};
    // The scan starts at 0, so a blank index sharing the colour is listed although it is never
    // counted.
    for (std::size_t j = 0; j < colours_.size(); ++j) {
      if (colours_[j] == colours_[i]) colour.indices.push_back(static_cast<std::uint8_t>(j));
    }
    out.push_back(std::move(colour));
  }
  return out;
}

std::string repeated_colours_line(const std::string& name,
                                  const std::vector<RepeatResolved>& resolved) {
  std::string line;
  for (const RepeatResolved& colour : resolved) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.colour.red, colour.colour.green,
                  colour.colour.blue);
    std::string indices;
    for (std::size_t i = 0; i < colour.indices.size(); ++i) {
      const bool last = i + 1 == colour.indices.size();
      indices += (i == 0 ? "" : last ? " and " : ", ") + std::to_string(colour.indices[i]);
    }
    line += (line.empty() ? name + ": " : "; ") + std::to_string(colour.pixels) +
            (colour.pixels == 1 ? " pixel of " : " pixels of ") + hex + ", which indices " +
            indices + (colour.indices.size() == 2 ? " both" : " all") + " have, stored as " +
            std::to_string(colour.stored);
  }
  return line;
}

}  // namespace image
