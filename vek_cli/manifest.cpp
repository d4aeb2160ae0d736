#include "vek_cli/manifest.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "image/output_file.h"
#include "vek_cli/describe.h"

namespace vek_cli {

namespace {

// The palette as vek pack must find it: a file by its full path, from wherever pack runs.
std::string palette_reference(const std::string& palette) {
  if (palette == "grey") return palette;
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(palette, ignored);
  return full.empty() ? palette : full.string();
}

nlohmann::json manifest(const vek::Layout& layout, const std::string& palette,
                        const std::vector<ManifestEntry>& entries) {
  nlohmann::json listed = nlohmann::json::array();
  std::map<std::uint32_t, std::uint16_t> first_at;  // offset -> lowest index listed there
  for (const ManifestEntry& entry : entries) {
    const std::uint32_t offset = layout.offsets[entry.index];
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
  // Written as the images are, under a random name beside it, then renamed: a failure leaves
  // the old manifest whole, and nothing placed at a fixed name in DIR is written through.
  return image::write_whole_file(dir + "/vek.json",
                                 manifest(layout, palette, entries).dump(2) + "\n");
}

}  // namespace vek_cli
