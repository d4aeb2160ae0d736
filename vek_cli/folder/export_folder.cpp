/*
 * Works out which entries of a layout share stored data, and compares, names and copies files by
 * reading their bytes. The functions keep no state and none calls another; the one link is that
 * the table from lowest_sharing() is what with_sharers() takes to widen a list of entries.
 * Failures come back as return values: an empty optional, false, or a non-empty error text.
 */
#include "vek_cli/folder/export_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>

#include "image/output_file.h"
#include "vek/io/file.h"

namespace vek_cli {

namespace {

// Both loops below take a read shorter than this as the end of the file.
constexpr std::size_t CHUNK = 64 * 1024;

}  // namespace

std::vector<std::uint16_t> lowest_sharing(const vek::Layout& layout) {
  const std::size_t count = layout.offsets.size();
  std::vector<std::uint16_t> by_offset(count);
  std::iota(by_offset.begin(), by_offset.end(), std::uint16_t{0});
  // Stable, so entries at one offset stay in index order and the first of each run is the lowest.
  // Offsets {50, 20, 50} sort to {1, 0, 2} and give {0, 1, 0}.
  std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::uint16_t a, std::uint16_t b) {
    return layout.offsets[a] < layout.offsets[b];
  });
  std::vector<std::uint16_t> lowest(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t index = by_offset[i];
    const bool first = i == 0 || layout.offsets[by_offset[i - 1]] != layout.offsets[index];
    lowest[index] = first ? index : lowest[by_offset[i - 1]];
  }
  return lowest;
}

std::vector<std::uint16_t> with_sharers(const std::vector<std::uint16_t>& listed,
                                        const std::vector<std::uint16_t>& lowest) {
  // Marks places by their lowest index, so duplicates in `listed` do no harm; each index must be
  // below lowest.size(). With lowest {0, 1, 0}, listing 2 marks place 0 and gives {0, 2}.
  std::vector<bool> place_listed(lowest.size());
  for (const std::uint16_t index : listed) place_listed[lowest[index]] = true;
  std::vector<std::uint16_t> all;
  for (std::size_t i = 0; i < lowest.size(); ++i) {
    if (place_listed[lowest[i]]) all.push_back(static_cast<std::uint16_t>(i));
  }
  return all;
}

std::optional<std::string> palette_copy_name(const std::string& palette, std::string& error) {
  // An empty name is still a value, distinct from the failure below.
  if (palette == "grey") return std::string();
  vek::File file = vek::File::open_for_reading(palette.c_str());
  std::uint8_t start[12] = {};
  const std::optional<std::size_t> got =
      file.is_open() ? file.read(start, sizeof start) : std::nullopt;
  if (!got) {
    error = palette + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The count is tested first, so a file too short for a signature falls through to `palette.pal`.
  if (*got >= 4 && std::memcmp(start, "\x89PNG", 4) == 0) return std::string("palette.png");
  if (*got >= 12 && std::memcmp(start, "GIMP Palette", 12) == 0) {
    return std::string("palette.gpl");
  }
  return std::string("palette.pal");
}

bool same_contents(const std::string& a, const std::string& b) {
  vek::File first = vek::File::open_for_reading(a.c_str());
  vek::File second = vek::File::open_for_reading(b.c_str());
  if (!first.is_open() || !second.is_open()) return false;
  if (first.is_same_file(second)) return true;
  const std::unique_ptr<std::uint8_t[]> mine(new std::uint8_t[CHUNK]);
  const std::unique_ptr<std::uint8_t[]> theirs(new std::uint8_t[CHUNK]);
  for (;;) {
    const std::optional<std::size_t> got_a = first.read(mine.get(), CHUNK);
    const std::optional<std::size_t> got_b = second.read(theirs.get(), CHUNK);
    if (!got_a || !got_b || *got_a != *got_b) return false;
    if (std::memcmp(mine.get(), theirs.get(), *got_a) != 0) return false;
    // The counts are equal here, so both files ended together. At exactly 128 KiB, a third read of
    // 0 bytes settles it.
    if (*got_a < CHUNK) return true;
  }
}

std::string copy_file(const std::string& from, const std::string& to) {
  vek::File source = vek::File::open_for_reading(from.c_str());
  if (!source.is_open()) return from + ": " + std::strerror(errno);
  image::PendingFile copy(to);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[CHUNK]);
  for (;;) {
    const std::optional<std::size_t> got = source.read(buffer.get(), CHUNK);
    if (!got) return from + ": " + std::strerror(errno);
    // An empty source still passes through here with 0 bytes and is committed. Every error returns
    // before commit().
    if (!copy.write(buffer.get(), *got)) return copy.error();
    if (*got < CHUNK) break;
  }
  return copy.commit() ? std::string() : copy.error();
}

std::optional<std::string> first_existing(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat status {};
    // lstat() does not follow links, so a dangling symbolic link counts as existing.
    if (::lstat(path.c_str(), &status) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace vek_cli
