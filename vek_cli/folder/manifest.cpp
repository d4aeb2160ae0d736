#include "vek_cli/folder/manifest.h"

#include <nlohmann/json.hpp>

#include "image/output_file.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/folder/folder.h"

namespace vek_cli {

namespace {

// A string as JSON writes it, quoted and escaped.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump();
}

std::string line_of(const ManifestEntry& entry) {
  std::string line = "    {\"index\": " + std::to_string(entry.index);
  if (entry.offset) line += ", \"offset\": " + std::to_string(*entry.offset);
  if (!entry.image.empty()) line += ", \"image\": " + quoted(entry.image);
  if (entry.shares) line += ", \"shares\": " + std::to_string(*entry.shares);
  return line + "}";
}

std::string head_of(const vek::Layout& layout, const std::string& palette) {
  return "{\n  \"width\": " + std::to_string(layout.header.width) +
         ",\n  \"height\": " + std::to_string(layout.header.height) +
         ",\n  \"entry_count\": " + std::to_string(layout.header.entry_count) +
         ",\n  \"pad\": " + quoted(pad_hex(layout)) + ",\n  \"palette\": " + quoted(palette) +
         ",\n  \"entries\": [\n";
}

}  // namespace

std::string write_manifest(
    const std::string& dir, const vek::Layout& layout, const std::string& palette,
    const std::function<std::optional<ManifestEntry>(std::uint16_t)>& entry) {
  // Written as the images are, under a random name beside it, then renamed: a failure leaves
  // the old manifest whole, and nothing placed at a fixed name in DIR is written through.
  image::PendingFile file(dir + "/vek.json");
  const std::string head = head_of(layout, palette);
  bool written = file.write(head.data(), head.size());
  bool first = true;
  for (std::uint32_t i = 0; written && i < layout.header.entry_count; ++i) {
    const std::optional<ManifestEntry> listed = entry(static_cast<std::uint16_t>(i));
    if (!listed) continue;
    std::string line = first ? "" : ",\n";
    line += line_of(*listed);
    first = false;
    written = file.write(line.data(), line.size());
  }
  std::string tail = first ? "" : "\n";
  tail += "  ]\n}\n";
  if (written && file.write(tail.data(), tail.size()) && file.commit()) return {};
  return file.error();
}

std::string write_manifest(const std::string& dir, const vek::Layout& layout,
                           const std::string& palette, const std::vector<ManifestEntry>& entries) {
  std::size_t next = 0;
  return write_manifest(dir, layout, palette,
                        [&](std::uint16_t index) -> std::optional<ManifestEntry> {
                          while (next < entries.size() && entries[next].index < index) ++next;
                          if (next == entries.size() || entries[next].index != index) return {};
                          return entries[next];
                        });
}

std::optional<std::string> recorded_palette(const std::string& dir, std::string& error) {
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
  if (name == "grey") return name;
  // As for pack: a folder comes from anywhere, so its palette must be a file inside it.
  if (const std::string problem = folder_path_problem(dir, name); !problem.empty()) {
    error = path + ": \"palette\": " + name + " " + problem;
    return std::nullopt;
  }
  return dir + "/" + name;
}

}  // namespace vek_cli
