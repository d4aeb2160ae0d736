#include "vek_cli/common/overwrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/common/signature.h"

namespace vek_cli {

namespace {

bool named_vek(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.size() <= 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".vek";
}

}  // namespace

bool holds_vek_file(const std::string& path) {
  // Only a regular file is opened: a FIFO at the path would block the open.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (named_vek(path)) return true;
  vek::File file = vek::File::open_for_reading(path.c_str());
  if (!file.is_open() || !foreign_format(file).empty()) return false;
  const vek::LayoutRead read = vek::read_layout(file);
  if (read.status != vek::LayoutStatus::ok || read.layout.header.entry_count == 0) return false;
  // Any 12 bytes make a header, and an image's RAW bytes may well make a table too: only
  // entries that all decode tell a VEK file.
  const std::optional<vek::FileSurvey> survey = vek::survey_entries(file, read.layout);
  return survey && std::all_of(survey->entries.begin(), survey->entries.end(),
                               [](const vek::EntryReport& entry) { return entry.problem.empty(); });
}

std::string overwrite_refusal(const std::vector<std::string>& paths, const std::string& written_as,
                              bool force) {
  for (const std::string& path : paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (holds_vek_file(path)) return path + ": is a VEK file; " + written_as;
    if (!force) return path + ": already exists; --force writes over it";
  }
  return {};
}

}  // namespace vek_cli
