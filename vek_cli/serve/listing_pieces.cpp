/*
 * Serves the listing in parts: a cached survey feeds both the summary and the ranges of entries. A
 * caller first gets a Surveyed for the file's current version, then passes it on with the layout
 * of the same file state, because entries are looked up in it by index. Entry versions are not
 * cached with it; each piece hashes those it needs.
 */
#include "vek_cli/serve/listing_pieces.h"

#include <algorithm>
#include <map>

#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/listing.h"
#include "vek_cli/serve/version.h"

namespace vek_cli::serve {

namespace {

// An entry with no room or stored size known is passed over, and one whose records fill its room
// exactly does not count.
bool has_spare_room(const vek::FileSurvey& survey) {
  return std::any_of(survey.entries.begin(), survey.entries.end(), [](const vek::EntryReport& e) {
    return e.room && e.stored && *e.room > *e.stored;
  });
}

}  // namespace

std::shared_ptr<const Surveyed> SurveyCache::get(vek::File& file, const vek::Layout& layout,
                                                 const std::string& version,
                                                 const std::string& name, Refusal& refusal) {
  // Held through the survey itself, so that callers asking together cause one survey, not several.
  const std::lock_guard<std::mutex> hold(mutex_);
  // The version string alone decides: the file is not looked at again, so the caller must pass the
  // version it has just read.
  if (last_ != nullptr && last_->version == version) return last_;
  std::optional<vek::FileSurvey> found = vek::survey_entries(file, layout);
  if (!found) {
    refusal = refuse(500, name, "cannot read: " + system_error());
    return nullptr;
  }
  auto made = std::make_shared<Surveyed>();
  made->version = version;
  // Must come before the survey is moved out of found.
  made->spare_room = has_spare_room(*found);
  made->survey = std::move(*found);
  // Replaces the cache only after success. Callers still holding the former survey keep it alive
  // through their own pointers.
  last_ = made;
  return made;
}

nlohmann::json list_summary(const ServedFile& served, const vek::Layout& layout,
                            const Surveyed& surveyed) {
  nlohmann::json head = file_facts(served, layout, surveyed.survey);
  head["spare_room"] = surveyed.spare_room;
  head["version"] = surveyed.version;
  return head;
}

std::optional<std::string> list_piece(const ServedFile& served, const vek::File& file,
                                      const vek::Layout& layout, const Surveyed& surveyed,
                                      std::uint64_t first, std::uint64_t count, Refusal& refusal) {
  const std::uint64_t entry_count = layout.header.entry_count;
  if (count == 0 || count > PIECE_ENTRIES_MOST) {
    refusal = {400, "count must be 1 to " + std::to_string(PIECE_ENTRIES_MOST)};
    return std::nullopt;
  }
  if (first >= entry_count) {
    refusal = {400, "no entry " + std::to_string(first) + " (the file has " +
                        std::to_string(entry_count) + " entries)"};
    return std::nullopt;
  }
  // Both bounds are checked above, so the sum stays small. With 3 entries, first 1 and count 5
  // give min(3, 6) = 3: entries 1 and 2.
  const std::uint64_t end = std::min(entry_count, first + count);
  const vek::FileSurvey& survey = surveyed.survey;
  // Entries sharing an offset share a version: hashed once a piece.
  std::map<std::size_t, std::string> by_group;
  // The version goes through the JSON writer to be quoted and escaped; first is a plain number and
  // needs neither.
  std::string text = R"({"version":)" + nlohmann::json(surveyed.version).dump() + R"(,"first":)" +
                     std::to_string(first) + R"(,"entries":[)";
  for (std::uint64_t i = first; i < end; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    const vek::EntryReport& entry = survey.entries[index];
    auto known = by_group.find(entry.group);
    if (known == by_group.end()) {
      std::optional<std::string> version = entry_version(file, layout, entry.offset, entry.stored);
      if (!version) {
        refusal = refuse(500, served.name, "cannot read: " + system_error());
        return std::nullopt;
      }
      known = by_group.emplace(entry.group, std::move(*version)).first;
    }
    if (i > first) text += ',';
    text += list_item(survey, index, known->second).dump();
  }
  text += "]}";
  return text;
}

}  // namespace vek_cli::serve
