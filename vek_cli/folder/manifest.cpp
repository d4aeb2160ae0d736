#include "vek_cli/folder/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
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

// The most a manifest may hold, read or parsed: 65535 entries of long lines fit in it many
// times over, and a larger one is refused before it is read.
constexpr std::uint64_t MANIFEST_LIMIT = 16 * 1024 * 1024;

std::string too_large(std::uint64_t size) {
  return "is " + std::to_string(size) + " bytes; a manifest holds at most 16 MiB";
}

// A checksum as the manifest writes it: 16 hex digits.
std::string checksum_hex(std::uint64_t checksum) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(checksum));
  return text;
}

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

// One item of "entries", taken out of the JSON as it is parsed: no tree of the entries is built.
struct Item {
  bool object = true;
  Field<std::uint32_t> index;  // any whole number; checked against the count afterwards
  Field<std::string> image;
  Field<std::uint32_t> shares;  // null counts as absent
  Field<std::uint32_t> offset;
  Field<std::uint64_t> checksum;  // null counts as absent
};

// A whole number from 0 to `top`, which fits 32 bits, or nothing.
std::optional<std::uint32_t> whole32(const json& value, std::uint64_t top) {
  const std::optional<std::uint64_t> number = whole(value, top);
  if (!number) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// The 16 hex digits of a checksum, or nothing.
std::optional<std::uint64_t> checksum_of(const json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() != 16) return std::nullopt;
  std::uint64_t number = 0;
  for (const char digit : value.get_ref<const std::string&>()) {
    const int nibble = hex_digit(digit);
    if (nibble < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint64_t>(nibble);
  }
  return number;
}

// Takes the value of the item's key `key`; a value that is an array or object is `nullptr`
// here, as it is never built.
void take_field(Item& item, const std::string& key, json& value, bool container) {
  if (key == "index") {
    item.index.set(container ? std::nullopt : whole32(value, vek::SLOT_LIMIT));
  } else if (key == "image") {
    const bool named = !container && value.is_string() && !value.get_ref<std::string&>().empty();
    item.image.set(named ? std::optional(std::move(value.get_ref<std::string&>())) : std::nullopt);
  } else if (key == "shares" && (container || !value.is_null())) {
    item.shares.set(container ? std::nullopt : whole32(value, vek::MAX_ENTRIES));
  } else if (key == "offset" && (container || !value.is_null())) {
    item.offset.set(container ? std::nullopt : whole32(value, vek::SLOT_LIMIT));
  } else if (key == "checksum" && (container || !value.is_null())) {
    item.checksum.set(container ? std::nullopt : checksum_of(value));
  }
}

// The keys of the top-level object whose values are kept; all others are skipped unbuilt.
bool header_key(const std::string& key) {
  return key == "width" || key == "height" || key == "entry_count" || key == "pad" ||
         key == "palette";
}

// Reads a manifest's JSON event by event, building only the few values of the header and one
// item at a time: an unknown key is skipped, whatever it holds, and the entries stop at the
// most a file can have. So memory stays near the size of the values kept, not of the text.
class ManifestReader : public nlohmann::json_sax<json> {
 public:
  /// Whether the items of "entries" are kept (not when only the header is wanted).
  explicit ManifestReader(bool keep_items) : keep_items_(keep_items) {}

  json header = json::object();  // the header keys that were given, as their values
  std::deque<Item> items;
  bool object = false;        // the text is a JSON object
  bool entries_list = false;  // its "entries" is an array
  std::string error;          // why reading stopped, when it did

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(std::move(value)); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool key(string_t& value) override {
    if (skipping_ == 0) key_ = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return start(true); }
  bool start_array(std::size_t) override { return start(false); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& problem) override {
    // The library's words, without its exception's name.
    const std::string what = problem.what();
    const std::size_t words = what.find("] ");
    error = "not JSON: " + (words == std::string::npos ? what : what.substr(words + 2));
    return false;
  }

 private:
  enum class Level { top, root, entries, item, done };

  bool scalar(json value) {
    if (skipping_ > 0) return true;
    switch (level_) {
      case Level::top:
        level_ = Level::done;  // a value that is no object
        return true;
      case Level::root:
        if (header_key(key_)) header[key_] = std::move(value);
        if (key_ == "entries") entries_list = false;
        return true;
      case Level::entries:
        if (!count_item()) return false;
        if (keep_items_) items.emplace_back().object = false;
        return true;
      case Level::item:
        take_field(item_, key_, value, false);
        return true;
      case Level::done:
        break;
    }
    return true;
  }

  bool start(bool is_object) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    switch (level_) {
      case Level::top:
        if (is_object) {
          object = true;
          level_ = Level::root;
          return true;
        }
        level_ = Level::done;
        break;
      case Level::root:
        if (key_ == "entries") {
          entries_list = !is_object;
          items.clear();
          item_count_ = 0;
          if (entries_list) {
            level_ = Level::entries;
            return true;
          }
        }
        if (header_key(key_)) header[key_] = json::array();  // of the wrong kind, unbuilt
        break;
      case Level::entries:
        if (!count_item()) return false;
        if (is_object) {
          item_ = Item{};
          level_ = Level::item;
          return true;
        }
        if (keep_items_) items.emplace_back().object = false;
        break;
      case Level::item: {
        json none;
        take_field(item_, key_, none, true);
        break;
      }
      case Level::done:
        break;
    }
    skipping_ = 1;
    return true;
  }

  bool end() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    switch (level_) {
      case Level::item:
        if (keep_items_) items.push_back(std::move(item_));
        level_ = Level::entries;
        break;
      case Level::entries:
        level_ = Level::root;
        break;
      case Level::root:
        level_ = Level::done;
        break;
      case Level::top:
      case Level::done:
        break;
    }
    return true;
  }

  // Counts an item of "entries"; false, with the error set, past the most a file can have.
  bool count_item() {
    if (!keep_items_ || ++item_count_ <= vek::MAX_ENTRIES) return true;
    error = "\"entries\" holds more than " + std::to_string(vek::MAX_ENTRIES) +
            " entries; a VEK file holds at most " + std::to_string(vek::MAX_ENTRIES);
    return false;
  }

  bool keep_items_;
  Level level_ = Level::top;
  std::size_t skipping_ = 0;  // the depth inside a value being skipped
  std::string key_;           // the key of the object being read, at the root or in an item
  Item item_;
  std::size_t item_count_ = 0;
};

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
  if (item.checksum.wrong()) {
    error = name + ": \"checksum\" must be null or a string of 16 hex digits";
    return false;
  }
  out.listed = true;
  if (item.image.usable) out.image = std::move(item.image.value);
  // Below the entry's own index, so an entry index too.
  if (item.shares.usable) out.shares = static_cast<std::uint16_t>(item.shares.value);
  if (item.offset.usable) out.offset = item.offset.value;
  if (item.checksum.usable) out.checksum = item.checksum.value;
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

// Reads the manifest's JSON from `input`, text or an open file; false, with `error` set, when it
// is not JSON or holds more entries than a file can.
template <typename Input>
bool read_json(Input&& input, ManifestReader& reader, std::string& error) {
  if (json::sax_parse(std::forward<Input>(input), &reader)) return true;
  error = reader.error.empty() ? "not JSON" : reader.error;
  return false;
}

// The manifest the reader took in.
std::optional<Manifest> manifest_of(ManifestReader& reader, std::string& error) {
  if (!reader.object) {
    error = "not a JSON object";
    return std::nullopt;
  }
  const json& root = reader.header;
  Manifest manifest;
  if (!dimension(root, "width", manifest.width, error) ||
      !dimension(root, "height", manifest.height, error) || !pad(root, manifest.pad, error) ||
      !palette(root, manifest.palette, error)) {
    return std::nullopt;
  }
  manifest.palette_recorded = root.contains("palette") && root["palette"].is_string();
  if (!reader.entries_list) {
    error = "\"entries\" must be an array of entries";
    return std::nullopt;
  }
  if (!entry_count(root, reader.items.size(), manifest, error) ||
      !entries(reader.items, manifest, error)) {
    return std::nullopt;
  }
  return manifest;
}

// A stdio stream, closed when it goes.
using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens the manifest at `path` as the folder's pictures are opened: a regular file only (a FIFO
// would hold the read forever), and no larger than a manifest may be, refused before a byte is
// parsed. No stream, with `error` set, when it cannot be read; `missing` when there is none.
Stream open_manifest(const std::string& path, std::string& error, bool& missing) {
  Stream none(nullptr, std::fclose);
  struct stat status {};
  missing = ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
  if (missing) {
    error = std::strerror(ENOENT);
    return none;
  }
  const std::filesystem::path name(path);
  const std::string dir = name.has_parent_path() ? name.parent_path().string() : ".";
  if (std::string problem = folder_path_problem(dir, name.filename().string()); !problem.empty()) {
    error = std::move(problem);
    return none;
  }
  // Without blocking, should a FIFO take the file's place after the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return none;
  }
  if (!S_ISREG(status.st_mode)) error = "is not a regular file";
  if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > MANIFEST_LIMIT) {
    error = too_large(static_cast<std::uint64_t>(status.st_size));
  }
  if (!error.empty()) {
    ::close(fd);
    return none;
  }
  Stream stream(::fdopen(fd, "rb"), std::fclose);
  if (!stream) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return stream;
}

// Reads the manifest at `path` into `reader`, as a stream, so that the text is not kept whole.
bool read_file(const std::string& path, ManifestReader& reader, std::string& error, bool& missing) {
  const Stream stream = open_manifest(path, error, missing);
  if (!stream) return false;
  const bool parsed = read_json(stream.get(), reader, error);
  if (std::ferror(stream.get())) {
    error = std::strerror(errno);
    return false;
  }
  return parsed;
}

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

// Entry `index` as its item of "entries", as take_field() takes it: the index, then the offset,
// image, place shared and checksum it has.
ordered_json item_json(const ManifestEntry& entry, std::uint16_t index) {
  ordered_json item = ordered_json::object();
  item["index"] = index;
  if (entry.offset) item["offset"] = *entry.offset;
  if (!entry.image.empty()) item["image"] = entry.image;
  if (entry.shares) item["shares"] = *entry.shares;
  if (entry.checksum) item["checksum"] = checksum_hex(*entry.checksum);
  return item;
}

}  // namespace

std::optional<Manifest> parse_manifest(const std::string& text, std::string& error) {
  if (text.size() > MANIFEST_LIMIT) {
    error = too_large(text.size());
    return std::nullopt;
  }
  ManifestReader reader(true);
  if (!read_json(text, reader, error)) return std::nullopt;
  return manifest_of(reader, error);
}

std::optional<Manifest> read_manifest(const std::string& path, std::string& error) {
  ManifestReader reader(true);
  bool missing = false;
  if (!read_file(path, reader, error, missing)) return std::nullopt;
  return manifest_of(reader, error);
}

std::string missing_entries(const Manifest& manifest) {
  // The entries not listed, as runs: `entries 0, 3-11`.
  std::string runs;
  std::size_t missing = 0;
  const std::size_t count = manifest.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (manifest.entries[i].listed) continue;
    std::size_t end = i;
    while (end + 1 < count && !manifest.entries[end + 1].listed) ++end;
    runs += (runs.empty() ? "" : ", ") + std::to_string(i);
    if (end > i) runs += "-" + std::to_string(end);
    missing += end - i + 1;
    i = end;
  }
  if (missing == 0) return {};
  return (missing == 1 ? "entry " + runs + " is" : "entries " + runs + " are") +
         " missing; a whole file needs every entry (\"entry_count\" is " + std::to_string(count) +
         ")";
}

std::string sharing_problem(const Manifest& manifest) {
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    if (entry.listed && entry.image.empty() && entry.shares &&
        !manifest.entries[*entry.shares].listed) {
      return "entry " + std::to_string(i) + " shares the place of entry " +
             std::to_string(*entry.shares) + ", which it does not list";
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

std::string palette_file(const std::string& dir, const ManifestHeader& header) {
  return header.palette == "grey" ? header.palette : dir + "/" + header.palette;
}

std::optional<std::string> recorded_palette(const std::string& dir, std::string& error) {
  error.clear();
  const std::string path = dir + "/vek.json";
  // Only the palette is wanted here; whether the rest is a whole manifest is pack's concern.
  ManifestReader reader(false);
  bool missing = false;
  if (!read_file(path, reader, error, missing)) {
    if (missing) {
      error.clear();
      return std::nullopt;
    }
    if (error.starts_with("not JSON"))
      error = "not a JSON object, so its \"palette\" cannot be read";
    error = path + ": " + error;
    return std::nullopt;
  }
  if (!reader.object) {
    error = path + ": not a JSON object, so its \"palette\" cannot be read";
    return std::nullopt;
  }
  const json& root = reader.header;
  std::string name = "grey";
  if (!palette(root, name, error)) {
    error = path + ": " + error;
    return std::nullopt;
  }
  if (!root.contains("palette") || root["palette"].is_null()) return std::nullopt;
  if (name == "grey") return name;
  // As for pack: a folder comes from anywhere, so its palette must be a file inside it.
  if (const std::string problem = folder_path_problem(dir, name); !problem.empty()) {
    error = path + ": \"palette\": " + name + " " + problem;
    return std::nullopt;
  }
  return dir + "/" + name;
}

}  // namespace vek_cli
