// The listing in pieces, for a page that shows a screen of a file of 65535 entries: the file's
// facts first, then its entries' items a range at a time. The survey of the entries is made
// once a version and shared; an entry's version is hashed only when a piece holding it is asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// Items one piece holds at most.
constexpr std::uint64_t PIECE_ENTRIES_MOST = 1024;

/// The survey of the file at one version of it.
struct Surveyed {
  std::string version;  ///< the file's, as /api/version gives it
  vek::FileSurvey survey;
  bool spare_room = false;  ///< some entry has more room than its records take
};

/// The last survey made, shared by every client while the file keeps its version.
class SurveyCache {
 public:
  /// The survey of FILE at VERSION: the cached one, or made now (clients asking at once wait
  /// for the one making it); null, with `refusal` set, when the file cannot be read.
  std::shared_ptr<const Surveyed> get(vek::File& file, const vek::Layout& layout,
                                      const std::string& version, const std::string& name,
                                      Refusal& refusal);

 private:
  std::mutex mutex_;
  std::shared_ptr<const Surveyed> last_;
};

/// The file's facts, the listing without its entries: file, width, height, entry_count,
/// read_only, pad, size, compact, unused_bytes, spare_room and version.
nlohmann::json list_summary(const ServedFile& served, const vek::Layout& layout,
                            const Surveyed& surveyed);

/// {"version", "first", "entries"}: the items of entries first to first + count - 1 as the whole
/// listing gives them, each with its version hashed now; count is cut at the last entry. A
/// refusal (400) for a first past the last entry or a count of 0 or over PIECE_ENTRIES_MOST.
std::optional<std::string> list_piece(const ServedFile& served, const vek::File& file,
                                      const vek::Layout& layout, const Surveyed& surveyed,
                                      std::uint64_t first, std::uint64_t count, Refusal& refusal);

}  // namespace vek_cli::serve
