/*
 * Names, finds and measures the undo files of a VEK file. The file name is the only record of when
 * an undo was made: undo_name writes the time into it and undo_time reads it back, so the two must
 * change together. list_undos uses undo_time to pick one file's undos out of a shared folder and
 * sorts them newest first, the order beyond_bound needs to choose which ones go. The remaining
 * functions word sizes and times for messages.
 */
#include "vek_cli/undo/undo_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "vek/io/file.h"

namespace vek_cli {

namespace {

constexpr char SUFFIX[] = ".vekpatch";
// `20270102T221500.123456Z`
constexpr std::size_t STAMP_LENGTH = 23;

// The text must reach `from` + `count`; undo_time checks the whole length before it calls this.
bool digits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// std::stoi throws on text that is not a number, so the characters must have passed digits()
// first.
int number(const std::string& text, std::size_t from, std::size_t count) {
  return std::stoi(text.substr(from, count));
}

}  // namespace

std::string undo_folder(const std::string& file, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  // A variable that is set but empty counts as not set.
  if (const char* set = std::getenv("VEK_UNDO_DIR"); set != nullptr && *set != '\0') return set;
  const std::string dir = vek::directory_of(file);
  return dir == "." ? ".vek-undo" : dir + "/.vek-undo";
}

std::string undo_key(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string undo_name(const std::string& key, std::int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[96];
  // Every field is padded with zeros to a fixed width, since undo_time finds each one by its
  // position.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return key + "." + stamp + SUFFIX;
}

std::optional<std::int64_t> undo_time(const std::string& name, const std::string& key) {
  const std::size_t suffix = sizeof SUFFIX - 1;
  // The exact length keeps apart files whose names begin alike: for key `a`, an undo of `a.vek`
  // starts with `a.` too, but is longer than the 1 + 1 + 23 + 9 = 34 characters expected.
  if (name.size() != key.size() + 1 + STAMP_LENGTH + suffix) return std::nullopt;
  if (!name.starts_with(key + ".") || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::size_t at = key.size() + 1;
  if (!digits(name, at, 8) || name[at + 8] != 'T' || !digits(name, at + 9, 6) ||
      name[at + 15] != '.' || !digits(name, at + 16, 6) || name[at + 22] != 'Z') {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0. timegm reads the fields as UTC, matching the
  // gmtime_r in undo_name; mktime would shift them by the local time zone.
  std::tm utc{};
  utc.tm_year = number(name, at, 4) - 1900;
  utc.tm_mon = number(name, at + 4, 2) - 1;
  utc.tm_mday = number(name, at + 6, 2);
  utc.tm_hour = number(name, at + 9, 2);
  utc.tm_min = number(name, at + 11, 2);
  utc.tm_sec = number(name, at + 13, 2);
  return std::int64_t{timegm(&utc)} * 1000000 + number(name, at + 16, 6);
}

std::optional<std::vector<UndoFile>> list_undos(const std::string& dir, const std::string& key) {
  std::vector<UndoFile> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) {
    // A missing folder means that no undo has been kept there, which is an empty list and not a
    // failure.
    if (errno == ENOENT) return found;
    return std::nullopt;
  }
  // readdir says a failure only by errno, which the work between two calls may have set (a
  // failed stat, or malloc's attempt at a new arena under an address-space limit): cleared
  // before each call.
  for (;;) {
    errno = 0;
    const dirent* item = readdir(folder.get());
    if (item == nullptr) break;
    const std::string name = item->d_name;
    const std::optional<std::int64_t> micros = undo_time(name, key);
    struct stat seen {};
    const std::string path = dir + "/" + name;
    // Skips other names, anything that is not a regular file, and a file that stat cannot reach,
    // such as one removed since readdir gave it.
    if (!micros || stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) continue;
    found.push_back({path, *micros, static_cast<std::uint64_t>(seen.st_size)});
  }
  // The loop ends straight after readdir, so errno still tells a failure from the end of the
  // folder.
  if (errno != 0) return std::nullopt;
  std::sort(found.begin(), found.end(),
            [](const UndoFile& x, const UndoFile& y) { return x.micros > y.micros; });
  return found;
}

UndoBound undo_bound() {
  UndoBound bound;
  // For the tests alone, so that the bound on bytes is reached with a few small undos.
  if (const char* bytes = std::getenv("VEK_TEST_UNDO_BYTES"); bytes != nullptr) {
    // The smaller value wins, so the variable can lower the bound but not raise it.
    bound.bytes = std::min<std::uint64_t>(bound.bytes, std::strtoull(bytes, nullptr, 10));
  }
  return bound;
}

// Walks from the newest and stops at the first undo that breaks the bound; that one and all older
// ones go, even if a smaller one would still fit. With 64 MiB allowed, sizes of 40, 30 and 10 MiB
// keep only the first, as 40 + 30 = 70. The test on `kept` spares the newest, however large it is.
std::vector<UndoFile> beyond_bound(const std::vector<UndoFile>& newest_first, UndoBound bound) {
  std::uint64_t held = 0;
  std::size_t kept = 0;
  for (; kept < newest_first.size(); ++kept) {
    held += newest_first[kept].size;
    if (kept > 0 && (kept == bound.count || held > bound.bytes)) break;
  }
  return {newest_first.begin() + static_cast<std::ptrdiff_t>(kept), newest_first.end()};
}

std::string size_words(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at the last unit, so 2 TiB reads as 2048.0 GiB; 1536 bytes read as 1.5 KiB.
  while (size >= 1024 && unit + 1 < std::size(units)) {
    size /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
  return text;
}

std::string time_words(std::int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[128];
  // The microseconds stay in the text so that undos made within one second can be told apart.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d UTC", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return text;
}

}  // namespace vek_cli
