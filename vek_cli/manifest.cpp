/*
 * Turns a layout and the list of images written from it into the text of vek.json, and can later
 * fetch the palette name alone back out of that file. Writing goes through a JSON tree, a scratch
 * file and a rename; reading takes in the whole text and parses it without exceptions. The two
 * directions share only the file's path and its "palette" key.
 */
#include "vek_cli/manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "vek/file.h"
#include "vek_cli/describe.h"

namespace vek_cli {

namespace {

// The palette as vek pack must find it: a file by its full path, from wherever pack runs.
std::string palette_reference(const std::string& palette) {
  // A keyword, not a path: made absolute, it would be read back as the name of a file.
  if (palette == "grey") return palette;
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(palette, ignored);
  // absolute() gives an empty path when it fails; the name then goes in as it was given.
  return full.empty() ? palette : full.string();
}

nlohmann::json manifest(const vek::Layout& layout, const std::string& palette,
                        const std::vector<ManifestEntry>& entries) {
  nlohmann::json listed = nlohmann::json::array();
  std::map<std::uint32_t, std::uint16_t> first_at;  // offset -> lowest index listed there
  for (const ManifestEntry& entry : entries) {
    const std::uint32_t offset = layout.offsets[entry.index];
    // emplace leaves an offset already in the map alone: with offsets 64, 128, 64 for entries 0,
    // 1, 2, entry 2 gets "shares" 0. The index kept is the lowest only if `entries` comes in
    // rising order.
    const auto [first, inserted] = first_at.emplace(offset, entry.index);
    nlohmann::json item;
    item["index"] = entry.index;
    item["image"] = entry.image;
    item["offset"] = offset;
    item["shares"] = inserted ? nlohmann::json(nullptr) : nlohmann::json(first->second);
    listed.push_back(std::move(item));
  }
  nlohmann::json out;
  out["width"] = layout.header.width;
  out["height"] = layout.header.height;
  out["pad"] = pad_hex(layout);
  out["palette"] = palette_reference(palette);
  out["entries"] = std::move(listed);
  return out;
}

}  // namespace

std::string write_manifest(const std::string& dir, const vek::Layout& layout,
                           const std::string& palette, const std::vector<ManifestEntry>& entries) {
  const std::string path = dir + "/vek.json";
  const std::string text = manifest(layout, palette, entries).dump(2) + "\n";
  // Written beside its name and renamed, so that a failure leaves the old manifest whole.
  const std::string scratch = path + ".part";
  vek::File file = vek::File::open_for_writing(scratch.c_str());
  bool done = file.is_open() && file.truncate() && file.write(text.data(), text.size());
  // close() stands first so that it runs even after a failed write, and its own failure counts
  // too.
  done = file.close() && done;
  if (done && std::rename(scratch.c_str(), path.c_str()) == 0) return {};
  // Built before remove(), which can overwrite errno.
  const std::string error = path + ": cannot write: " + std::strerror(errno);
  std::remove(scratch.c_str());
  return error;
}

std::optional<std::string> recorded_palette(const std::string& dir, std::string& error) {
  // An empty error is how a caller tells a missing manifest from an unreadable one.
  error.clear();
  const std::string path = dir + "/vek.json";
  vek::File file = vek::File::open_for_reading(path.c_str());
  if (!file.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    error = path + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const std::optional<std::size_t> got = file.read(chunk, sizeof chunk);
    if (!got) {
      error = path + ": cannot read: " + std::strerror(errno);
      return std::nullopt;
    }
    if (*got == 0) break;
    text.append(chunk, *got);
  }
  // Only the palette is wanted here; whether the rest is a whole manifest is pack's concern.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = path + ": not a JSON object, so its \"palette\" cannot be read";
    return std::nullopt;
  }
  if (!root.contains("palette") || root["palette"].is_null()) return "grey";
  if (!root["palette"].is_string()) {
    error = path + ": \"palette\" must be a string: grey or a palette file";
    return std::nullopt;
  }
  const std::string name = root["palette"].get<std::string>();
  if (name == "grey" || name.starts_with('/')) return name;
  return dir + "/" + name;
}

}  // namespace vek_cli
