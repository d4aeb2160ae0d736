/*
 * Builds the JSON listing of a served file, whole or for a single entry, from a survey of its
 * entries and the versions hashed for them. Both ways survey the file afresh on each call and form
 * an entry's item through list_item, so the two agree on its shape. Nothing is kept between calls.
 * A failed survey or hash sets the refusal to status 500 and gives no value, so a half-built
 * listing never reaches the caller.
 */
#include "vek_cli/serve/listing.h"

#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/version.h"

namespace vek_cli::serve {

namespace {

// Every entry's version, hashed once for each offset however many entries share it.
std::optional<std::vector<std::string>> versions_of(const vek::File& file,
                                                    const vek::Layout& layout,
                                                    const vek::FileSurvey& survey) {
  // Runs parallel to survey.groups: list_file looks a version up by the entry's group number, so
  // the order must stay the same.
  std::vector<std::string> by_group(survey.groups.size());
  for (std::size_t group = 0; group < survey.groups.size(); ++group) {
    // The first entry of a group stands for the rest. With groups {0, 2} and {1}, entries 0 and 1
    // are hashed and entry 2 takes the version of entry 0.
    const vek::EntryReport& entry = survey.entries[survey.groups[group].front()];
    std::optional<std::string> version = entry_version(file, layout, entry.offset, entry.stored);
    if (!version) return std::nullopt;
    by_group[group] = std::move(*version);
  }
  return by_group;
}

std::optional<vek::FileSurvey> survey(vek::File& file, const vek::Layout& layout,
                                      const std::string& name, Refusal& refusal) {
  std::optional<vek::FileSurvey> found = vek::survey_entries(file, layout);
  if (!found) refusal = refuse(500, name, "cannot read: " + system_error());
  return found;
}

}  // namespace

nlohmann::json list_item(const vek::FileSurvey& survey, std::uint16_t index,
                         const std::string& version) {
  nlohmann::json entry = entry_json(survey, index);
  entry["state"] = entry_state(survey, index);
  entry["version"] = version;
  return entry;
}

// Leaves the version out: list_file and list_summary each add it to the object they get from here.
nlohmann::json file_facts(const ServedFile& served, const vek::Layout& layout,
                          const vek::FileSurvey& survey) {
  nlohmann::json facts;
  facts["file"] = served.name;
  facts["width"] = layout.header.width;
  facts["height"] = layout.header.height;
  facts["entry_count"] = layout.header.entry_count;
  facts["read_only"] = served.read_only;
  facts["pad"] = pad_hex(layout);
  facts["size"] = layout.file_size;
  facts["compact"] = survey.compact;
  facts["unused_bytes"] = survey.unused_bytes;
  return facts;
}

std::optional<std::string> list_file(const ServedFile& served, vek::File& file,
                                     const vek::Layout& layout, Refusal& refusal) {
  const std::optional<vek::FileSurvey> found = survey(file, layout, served.name, refusal);
  if (!found) return std::nullopt;
  const std::optional<std::vector<std::string>> versions = versions_of(file, layout, *found);
  if (!versions) {
    refusal = refuse(500, served.name, "cannot read: " + system_error());
    return std::nullopt;
  }
  nlohmann::json head = file_facts(served, layout, *found);
  // The version the page looks at to learn of the next change.
  const std::optional<std::string> version = file_version(file, layout);
  if (!version) {
    refusal = refuse(500, served.name, "cannot read the file's state: " + system_error());
    return std::nullopt;
  }
  head["version"] = *version;
  // The entries are written one by one into the text: a tree of 65535 JSON objects would take
  // many times the memory of their text.
  std::string text = head.dump();
  // Takes off the closing brace so that the entries go inside the same object: {"width":2} becomes
  // {"width":2,"entries":[...]}. The comma is right because the head always has members.
  text.pop_back();
  text += ",\"entries\":[";
  // Sixteen bits are just enough: with 65535 entries the last index is 65534, and i can still
  // reach 65535 to end the loop.
  for (std::uint16_t i = 0; i < found->entries.size(); ++i) {
    if (i > 0) text += ',';
    text += list_item(*found, i, (*versions)[found->entries[i].group]).dump();
  }
  text += "]}";
  return text;
}

std::optional<nlohmann::json> list_entry(const ServedFile& served, vek::File& file,
                                         const vek::Layout& layout, std::uint16_t index,
                                         Refusal& refusal) {
  // The whole file is surveyed for one item, since list_item draws on the survey. The index is
  // used unchecked below, so it must already be less than the entry count.
  const std::optional<vek::FileSurvey> found = survey(file, layout, served.name, refusal);
  if (!found) return std::nullopt;
  const vek::EntryReport& entry = found->entries[index];
  // Hashes this entry alone; versions_of would hash every group.
  const std::optional<std::string> version =
      entry_version(file, layout, entry.offset, entry.stored);
  if (!version) {
    refusal = refuse(500, served.name, "cannot read: " + system_error());
    return std::nullopt;
  }
  return list_item(*found, index, *version);
}

}  // namespace vek_cli::serve
