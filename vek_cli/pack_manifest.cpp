/*
 * Reads a manifest's text and checks it field by field into a PackManifest, for pack to build
 * from. read_pack_manifest loads the file and hands the text to parse_pack_manifest, which runs
 * one small checker for each top-level key. The checkers share a convention: true with the output
 * filled or left at its default, or false with `error` set. The first failure ends the parse, so a
 * caller gets either a complete manifest or a single message.
 */
#include "vek_cli/pack_manifest.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vek/file.h"
#include "vek/pack.h"

namespace vek_cli {

namespace {

using nlohmann::json;

// A whole number from 0 to `top`, or nothing.
std::optional<std::uint64_t> whole(const json& value, std::uint64_t top) {
  // A number written with a fraction or exponent, such as 3.0, is stored as floating point and
  // refused here, even when its value is whole.
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= top) return number;
    return std::nullopt;
  }
  // The parser keeps negative numbers as signed, so the sign is tested before the cast, which
  // would turn -1 into a huge positive value.
  const auto number = value.get<std::int64_t>();
  if (number < 0 || static_cast<std::uint64_t>(number) > top) return std::nullopt;
  return static_cast<std::uint64_t>(number);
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

// A missing or null pad is accepted and leaves `out` as the caller set it. Otherwise two digits
// make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
bool pad(const json& root, std::array<std::uint8_t, 6>& out, std::string& error) {
  if (!root.contains("pad") || root["pad"].is_null()) return true;
  const json& value = root["pad"];
  // The length is settled before any digit is looked at, so text[2 * i + 1] stays inside the
  // string.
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

// The index each item of "entries" stands for: its own "index", or its place in the array.
bool indexes(const json& items, std::vector<std::size_t>& out, std::string& error) {
  // `out` must already have a slot for each item. With every index below count and none used
  // twice, the result is a permutation, so entries() fills each slot exactly once.
  const std::size_t count = items.size();
  std::vector<std::optional<std::size_t>> item_of(count);
  for (std::size_t i = 0; i < count; ++i) {
    const json& item = items[i];
    const std::string name = "entry " + std::to_string(i);
    if (!item.is_object()) {
      error = name + " must be a JSON object";
      return false;
    }
    std::size_t index = i;
    if (item.contains("index")) {
      const std::optional<std::uint64_t> value = whole(item["index"], count - 1);
      if (!value) {
        error = name + ": \"index\" must be a whole number below the number of entries, " +
                std::to_string(count);
        return false;
      }
      index = static_cast<std::size_t>(*value);
    }
    // An implied index collides like a written one: if item 0 says "index" 1 and item 1 says
    // nothing, both claim 1 and the manifest is refused.
    if (item_of[index]) {
      error = "entries " + std::to_string(*item_of[index]) + " and " + std::to_string(i) +
              " of \"entries\" both have index " + std::to_string(index);
      return false;
    }
    item_of[index] = i;
    out[i] = index;
  }
  return true;
}

// `index` is the entry's own index, not its place in the array, and messages name it by that.
bool entry(const json& item, std::size_t index, PackManifestEntry& out, std::string& error) {
  const std::string name = "entry " + std::to_string(index);
  if (!item.contains("image") || !item["image"].is_string() ||
      item["image"].get<std::string>().empty()) {
    error = name + ": \"image\" must name the image file";
    return false;
  }
  out.image = item["image"].get<std::string>();
  if (item.contains("shares") && !item["shares"].is_null()) {
    const std::optional<std::uint64_t> shared = whole(item["shares"], vek::MAX_ENTRIES);
    // Sharing only points backwards: entry 3 may share with 0, 1 or 2, and entry 0 with none. This
    // rules out cycles and self-reference.
    if (!shared || *shared >= index) {
      error = name + ": \"shares\" must be null or the index of an entry before it";
      return false;
    }
    out.shares = static_cast<std::size_t>(*shared);
  }
  return true;
}

bool entries(const json& root, std::vector<PackManifestEntry>& out, std::string& error) {
  if (!root.contains("entries") || !root["entries"].is_array()) {
    error = "\"entries\" must be an array of entries";
    return false;
  }
  const json& items = root["entries"];
  if (items.size() > vek::MAX_ENTRIES) {
    error = "\"entries\" holds " + std::to_string(items.size()) +
            " entries; a VEK file holds at most 65535";
    return false;
  }
  // The indexes are all settled first, because an item may belong in a slot other than its own
  // place, and entry() writes straight into that slot.
  std::vector<std::size_t> index_of(items.size());
  if (!indexes(items, index_of, error)) return false;
  out.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!entry(items[i], index_of[i], out[index_of[i]], error)) return false;
  }
  return true;
}

}  // namespace

std::optional<PackManifest> parse_pack_manifest(const std::string& text, std::string& error) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& problem) {  // a syntax error, or a number out of range
    // The library's words, without its exception's name.
    const std::string what = problem.what();
    // The library's message opens with a bracketed exception name; the text after the first "] "
    // is kept, or the whole message if there is none.
    const std::size_t words = what.find("] ");
    error = "not JSON: " + (words == std::string::npos ? what : what.substr(words + 2));
    return std::nullopt;
  }
  if (!root.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  PackManifest manifest;
  // The || chain stops at the first checker that fails, so its message is not overwritten by a
  // later one.
  if (!dimension(root, "width", manifest.width, error) ||
      !dimension(root, "height", manifest.height, error) || !pad(root, manifest.pad, error) ||
      !palette(root, manifest.palette, error) || !entries(root, manifest.entries, error)) {
    return std::nullopt;
  }
  return manifest;
}

std::optional<PackManifest> read_pack_manifest(const std::string& path, std::string& error) {
  vek::File file = vek::File::open_for_reading(path.c_str());
  std::string text;
  char chunk[65536];
  while (file.is_open()) {
    const std::optional<std::size_t> got = file.read(chunk, sizeof chunk);
    if (!got) break;
    text.append(chunk, *got);
    // A read that does not fill the chunk marks the end of the file. A file of exactly 65536 bytes
    // takes a second read, which gets 0 bytes and ends it the same way.
    if (*got < sizeof chunk) return parse_pack_manifest(text, error);
  }
  // Reached only when opening or reading failed, so errno gives the reason; parse errors have
  // already returned above.
  error = std::strerror(errno);
  return std::nullopt;
}

}  // namespace vek_cli
