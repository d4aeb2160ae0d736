#include "vek_cli/folder/manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>

#include "image/output_file.h"
#include "vek/format.h"
#include "vek/io/file.h"
#include "vek/write/pack.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/folder/folder.h"

namespace vek_cli {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A whole number from 0 to `top`, or nothing.
std::optional<std::uint64_t> whole(const json& value, std::uint64_t top) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= top) return number;
    return std::nullopt;
  }
  const auto number = value.get<std::int64_t>();
  if (number < 0 || static_cast<std::uint64_t>(number) > top) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

// A key of an item as found: absent, present with a usable value, or present and wrong.
template <typename T>
struct Field {
  bool given = false;
  bool usable = false;
  T value{};
  bool wrong() const { return given && !usable; }
  void set(std::optional<T> found) {
    given = true;
    usable = found.has_value();
    if (found) value = std::move(*found);
  }
};

// One item of "entries", taken out of the JSON as soon as it is parsed, so that no tree of all
// the entries is kept.
struct Item {
  bool object = true;
  Field<std::uint32_t> index;  // any whole number; checked against the count afterwards
  Field<std::string> image;
  Field<std::uint32_t> shares;  // null counts as absent
  Field<std::uint32_t> offset;
};

// A whole number from 0 to `top`, which fits 32 bits, or nothing.
std::optional<std::uint32_t> whole32(const json& value, std::uint64_t top) {
  const std::optional<std::uint64_t> number = whole(value, top);
  if (!number) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

Item item_of(json& object) {
  Item item;
  if (const auto found = object.find("index"); found != object.end()) {
    item.index.set(whole32(*found, vek::SLOT_LIMIT));
  }
  if (const auto found = object.find("image"); found != object.end()) {
    const bool named = found->is_string() && !found->get_ref<const std::string&>().empty();
    item.image.set(named ? std::optional(std::move(found->get_ref<std::string&>())) : std::nullopt);
  }
  if (const auto found = object.find("shares"); found != object.end() && !found->is_null()) {
    item.shares.set(whole32(*found, vek::MAX_ENTRIES));
  }
  if (const auto found = object.find("offset"); found != object.end() && !found->is_null()) {
    item.offset.set(whole32(*found, vek::SLOT_LIMIT));
  }
  return item;
}

// Parses the text, handing each item of the top-level "entries" array to `items` as it ends
// and dropping it from the tree.
template <typename Input>
json parse_streaming(Input&& input, std::deque<Item>& items) {
  std::string key;  // the key of the top-level object being parsed
  bool in_entries = false;
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (depth == 1 && event == Event::key) key = parsed.get<std::string>();
    if (depth == 1 && event == Event::array_start) in_entries = key == "entries";
    if (depth == 1 && event == Event::array_end) in_entries = false;
    if (!in_entries || depth != 2) return true;
    switch (event) {
      case Event::object_start:
        return true;
      case Event::object_end:
        items.push_back(item_of(parsed));
        return false;
      case Event::array_start:
      case Event::value:
        items.emplace_back().object = false;
        return false;
      case Event::array_end:
      case Event::key:
        break;
    }
    return true;
  };
  return json::parse(std::forward<Input>(input), callback);
}

bool dimension(const json& root, const char* key, std::uint16_t& out, std::string& error) {
  if (!root.contains(key)) {
    error = std::string("\"") + key + "\" is missing";
    return false;
  }
  const std::optional<std::uint64_t> value = whole(root[key], 65535);
  if (!value) {
    error = std::string("\"") + key + "\" must be a whole number from 0 to 65535";
    return false;
  }
  out = static_cast<std::uint16_t>(*value);
  return true;
}

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool pad(const json& root, std::array<std::uint8_t, 6>& out, std::string& error) {
  if (!root.contains("pad") || root["pad"].is_null()) return true;
  const json& value = root["pad"];
  bool hex = value.is_string() && value.get_ref<const std::string&>().size() == 2 * out.size();
  for (std::size_t i = 0; hex && i < out.size(); ++i) {
    const std::string& text = value.get_ref<const std::string&>();
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    hex = high >= 0 && low >= 0;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (!hex) error = "\"pad\" must be a string of 12 hex digits (header bytes 0-3 and 10-11)";
  return hex;
}

bool palette(const json& root, std::string& out, std::string& error) {
  if (!root.contains("palette") || root["palette"].is_null()) return true;
  if (!root["palette"].is_string()) {
    error = "\"palette\" must be a string: grey or a palette file";
    return false;
  }
  out = root["palette"].get<std::string>();
  return true;
}

// The number of entries: "entry_count", or without it the number of items.
bool entry_count(const json& root, std::size_t items, Manifest& manifest, std::string& error) {
  if (items > vek::MAX_ENTRIES) {
    error =
        "\"entries\" holds " + std::to_string(items) + " entries; a VEK file holds at most 65535";
    return false;
  }
  std::size_t count = items;
  if (root.contains("entry_count")) {
    const std::optional<std::uint64_t> value = whole(root["entry_count"], vek::MAX_ENTRIES);
    if (!value) {
      error = "\"entry_count\" must be a whole number from 0 to 65535";
      return false;
    }
    count = static_cast<std::size_t>(*value);
    manifest.counted = true;
  }
  manifest.entries.resize(count);
  return true;
}

// The index item `position` stands for: its own "index", or its place in the array.
std::optional<std::size_t> index_of(const Item& item, std::size_t position,
                                    const Manifest& manifest, std::string& error) {
  const std::string name = "item " + std::to_string(position);
  if (!item.object) {
    error = name + " must be a JSON object";
    return std::nullopt;
  }
  const std::size_t count = manifest.entries.size();
  const std::uint64_t index =
      item.index.given ? (item.index.usable ? item.index.value : vek::SLOT_LIMIT) : position;
  if (index >= count) {
    error = name + ": \"index\" must be a whole number below " +
            (manifest.counted ? "\"entry_count\", " : "the number of entries, ") +
            std::to_string(count);
    return std::nullopt;
  }
  return static_cast<std::size_t>(index);
}

bool entry(Item& item, std::size_t index, ManifestEntry& out, std::string& error) {
  const std::string name = "entry " + std::to_string(index);
  if (item.image.wrong() || (!item.image.given && !item.shares.given)) {
    error = name + ": \"image\" must name the image file";
    return false;
  }
  if (item.shares.wrong() || (item.shares.usable && item.shares.value >= index)) {
    error = name + ": \"shares\" must be null or the index of an entry before it";
    return false;
  }
  if (item.offset.wrong()) {
    error = name + ": \"offset\" must be a whole number from 0 to 4294967295";
    return false;
  }
  out.listed = true;
  if (item.image.usable) out.image = std::move(item.image.value);
  // Below the entry's own index, so an entry index too.
  if (item.shares.usable) out.shares = static_cast<std::uint16_t>(item.shares.value);
  if (item.offset.usable) out.offset = item.offset.value;
  return true;
}

// Takes the items in turn, each dropped once it is an entry, so that the two lists are never
// whole at once.
bool entries(std::deque<Item>& items, Manifest& manifest, std::string& error) {
  constexpr std::uint32_t NONE = 0xFFFFFFFF;
  std::vector<std::uint32_t> item_at(manifest.entries.size(), NONE);
  for (std::size_t position = 0; !items.empty(); ++position) {
    Item item = std::move(items.front());
    items.pop_front();
    const std::optional<std::size_t> index = index_of(item, position, manifest, error);
    if (!index) return false;
    if (item_at[*index] != NONE) {
      error = "items " + std::to_string(item_at[*index]) + " and " + std::to_string(position) +
              " of \"entries\" both have index " + std::to_string(*index);
      return false;
    }
    item_at[*index] = static_cast<std::uint32_t>(position);
    if (!entry(item, *index, manifest.entries[*index], error)) return false;
  }
  return true;
}

// Parses a manifest from `input`, text or an open file.
template <typename Input>
std::optional<Manifest> parse_from(Input&& input, std::string& error) {
  std::deque<Item> items;
  json root;
  try {
    root = parse_streaming(std::forward<Input>(input), items);
  } catch (const json::exception& problem) {  // a syntax error, or a number out of range
    // The library's words, without its exception's name.
    const std::string what = problem.what();
    const std::size_t words = what.find("] ");
    error = "not JSON: " + (words == std::string::npos ? what : what.substr(words + 2));
    return std::nullopt;
  }
  if (!root.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  Manifest manifest;
  if (!dimension(root, "width", manifest.width, error) ||
      !dimension(root, "height", manifest.height, error) || !pad(root, manifest.pad, error) ||
      !palette(root, manifest.palette, error)) {
    return std::nullopt;
  }
  if (!root.contains("entries") || !root["entries"].is_array()) {
    error = "\"entries\" must be an array of entries";
    return std::nullopt;
  }
  if (!entry_count(root, items.size(), manifest, error) || !entries(items, manifest, error)) {
    return std::nullopt;
  }
  return manifest;
}

// A stdio stream, closed when it goes.
struct Stream {
  std::FILE* file;
  ~Stream() {
    if (file != nullptr) std::fclose(file);
  }
};

// The members of an object in their order, `"key": value` as JSON writes them, joined by
// `between`: laid out as a person reads it, where the library would put a line to each.
std::string members(const ordered_json& object, const std::string& between) {
  std::string text;
  for (const auto& member : object.items()) {
    if (!text.empty()) text += between;
    text += ordered_json(member.key()).dump() + ": " + member.value().dump();
  }
  return text;
}

// The members before "entries", as dimension(), entry_count(), pad() and palette() read them.
ordered_json header_json(const ManifestHeader& header, std::uint16_t entry_count) {
  ordered_json head = ordered_json::object();
  head["width"] = header.width;
  head["height"] = header.height;
  head["entry_count"] = entry_count;
  head["pad"] = pad_hex(header.pad);
  head["palette"] = header.palette;
  return head;
}

// Entry `index` as its item of "entries", as item_of() takes it: the index, then the offset,
// image and place shared it has.
ordered_json item_json(const ManifestEntry& entry, std::uint16_t index) {
  ordered_json item = ordered_json::object();
  item["index"] = index;
  if (entry.offset) item["offset"] = *entry.offset;
  if (!entry.image.empty()) item["image"] = entry.image;
  if (entry.shares) item["shares"] = *entry.shares;
  return item;
}

}  // namespace

std::optional<Manifest> parse_manifest(const std::string& text, std::string& error) {
  return parse_from(text, error);
}

std::optional<Manifest> read_manifest(const std::string& path, std::string& error) {
  // Read as a stream, so that the text is not kept whole either.
  const Stream stream{std::fopen(path.c_str(), "rbe")};
  if (stream.file == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<Manifest> manifest = parse_from(stream.file, error);
  if (std::ferror(stream.file)) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return manifest;
}

std::string coverage_problem(const Manifest& manifest) {
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    if (!manifest.entries[i].listed) {
      return "entry " + std::to_string(i) + " is missing; \"entry_count\" is " +
             std::to_string(manifest.entries.size());
    }
  }
  return {};
}

const std::string& picture_of(const Manifest& manifest, std::size_t index) {
  // "shares" names a lower index, so the walk ends, at an entry with an image of its own.
  while (manifest.entries[index].image.empty() && manifest.entries[index].shares) {
    index = *manifest.entries[index].shares;
  }
  return manifest.entries[index].image;
}

std::string write_manifest(const std::string& dir, const ManifestHeader& header,
                           std::uint16_t entry_count, const ManifestEntryAt& entry) {
  // Written as the images are, under a random name beside it, then renamed: a failure leaves
  // the old manifest whole, and nothing placed at a fixed name in DIR is written through.
  image::PendingFile file(dir + "/vek.json");
  const std::string head =
      "{\n  " + members(header_json(header, entry_count), ",\n  ") + ",\n  \"entries\": [\n";
  bool written = file.write(head.data(), head.size());
  bool first = true;
  for (std::uint32_t i = 0; written && i < entry_count; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    const ManifestEntry listed = entry(index);
    if (!listed.listed) continue;
    std::string line = first ? "" : ",\n";
    line += "    {" + members(item_json(listed, index), ", ") + "}";
    first = false;
    written = file.write(line.data(), line.size());
  }
  std::string tail = first ? "" : "\n";
  tail += "  ]\n}\n";
  if (written && file.write(tail.data(), tail.size()) && file.commit()) return {};
  return file.error();
}

std::string write_manifest(const std::string& dir, const Manifest& manifest) {
  return write_manifest(dir, manifest, static_cast<std::uint16_t>(manifest.entries.size()),
                        [&](std::uint16_t index) { return manifest.entries[index]; });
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
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = path + ": not a JSON object, so its \"palette\" cannot be read";
    return std::nullopt;
  }
  std::string name = "grey";
  if (!palette(root, name, error)) {
    error = path + ": " + error;
    return std::nullopt;
  }
  if (name == "grey") return name;
  // As for pack: a folder comes from anywhere, so its palette must be a file inside it.
  if (const std::string problem = folder_path_problem(dir, name); !problem.empty()) {
    error = path + ": \"palette\": " + name + " " + problem;
    return std::nullopt;
  }
  return dir + "/" + name;
}

}  // namespace vek_cli
