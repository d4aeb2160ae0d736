#include "vek_cli/serve/save.h"

#include "image/import.h"
#include "vek/write/put.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_rows.h"
#include "vek_cli/common/picture_refusal.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/serve/entry_pixels.h"
#include "vek_cli/serve/entry_rows.h"
#include "vek_cli/serve/listing.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli::serve {

Refusal no_scratch(const std::string& name) {
  return refuse(500, name,
                "cannot make a scratch file in /tmp to read the image into: " + system_error());
}

namespace {

// How the body is named in messages, where `vek put` names its IMAGE file.
constexpr char BODY_NAME[] = "the image sent";

// Decodes the body into `raw`: width × height indices.
// A PNG's colours are looked up in the palette asked for, a colour several indices have
// keeping the index `current` has there; `saved` gets what --nearest did and what repeated
// colours took another index.
std::optional<Refusal> decode_body(const ServedFile& served, const vek::Layout& layout,
                                   const SaveRequest& request, image::CurrentRows& current,
                                   vek::File& raw, Saved& saved) {
  const image::Size size{layout.header.width, layout.header.height};
  const std::uint64_t needed = std::uint64_t{size.width} * size.height;
  if (request.content_type.starts_with("application/octet-stream")) {
    if (request.body_size != needed) {
      return Refusal{400, std::string(BODY_NAME) + " holds " + std::to_string(request.body_size) +
                              " bytes; " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) + " needs " + std::to_string(needed)};
    }
    // The indices as they came are the raw picture.
    raw = std::move(*request.body);
    return std::nullopt;
  }
  if (!request.content_type.starts_with("image/png")) {
    return Refusal{415, std::string(BODY_NAME) + " is " +
                            (request.content_type.empty() ? "of no type" : request.content_type) +
                            "; send image/png or application/octet-stream"};
  }
  vek::File& png = *request.body;
  raw = vek::File::open_scratch();
  if (!raw.is_open()) return no_scratch(served.name);
  image::ImportOptions how;
  how.format = image::ImageFormat::png;
  how.palette = *request.palette;
  how.nearest = request.nearest;
  how.current = &current;
  const image::ImportResult imported = image::import_image(png, BODY_NAME, how, size, raw);
  saved.nearest = image::nearest_summary_line(BODY_NAME, imported.nearest);
  saved.repeated = image::repeated_colours_line(BODY_NAME, imported.repeated);
  if (imported.status == image::ImportStatus::done) return std::nullopt;
  // A picture that cannot be taken is the page's to mend; a scratch file not written, the
  // server's fault.
  const int status = imported.status == image::ImportStatus::write_failed ? 500 : 422;
  return Refusal{status, picture_refusal(imported, served.name, size)};
}

// The status a put that did not end `done` is answered with.
int status_of(vek::PutStatus status) {
  // The 409 group is for entries whose stored data cannot take the new picture where things stand;
  // `save_entry` marks two of these as worth retrying with `grow`. Any status not named here
  // counts as a server failure.
  switch (status) {
    case vek::PutStatus::no_room:
    case vek::PutStatus::overlapped:
    case vek::PutStatus::out_of_reach:
      return 409;
    case vek::PutStatus::unlocated:
      return 422;
    default:
      return 500;
  }
}

// The version given in If-Match, without its quotes.
std::string version_named(const std::string& if_match) {
  // `"abc"` gives `abc`, and text without both quotes is compared as it stands. The length test
  // keeps a lone quote from counting as both the opening and the closing one.
  if (if_match.size() >= 2 && if_match.front() == '"' && if_match.back() == '"') {
    return if_match.substr(1, if_match.size() - 2);
  }
  return if_match;
}

// Records the refusal and gives no value, so that each failure reads `return refused(...)`.
std::optional<Saved> refused(Refusal& out, Refusal refusal) {
  out = std::move(refusal);
  return std::nullopt;
}

// The listing item of the entry just saved, read while the lock is still held.
std::optional<nlohmann::json> item_after(const ServedFile& served, vek::File& file,
                                         std::uint16_t index, Refusal& refusal) {
  // The put may have moved the entry, so the layout read when the file was opened can no longer be
  // used to find it.
  vek::LayoutRead after;
  if (file.seek(0)) after = vek::read_layout(file);
  if (after.status != vek::LayoutStatus::ok) {
    refusal = refuse(500, served.name, "cannot read: " + system_error());
    return std::nullopt;
  }
  return list_entry(served, file, after.layout, index, refusal);
}

}  // namespace

std::optional<Saved> save_entry(const ServedFile& served, const SaveRequest& request,
                                Refusal& refusal) {
  OpenedFile opened = open_served(served, vek::LockKind::exclusive);
  if (opened.refusal) return refused(refusal, *opened.refusal);
  std::uint16_t index = 0;
  if (auto bad = read_entry_number(served, opened.layout, request.entry_text, index)) {
    return refused(refusal, *bad);
  }
  const std::string entry = "entry " + std::to_string(index);
  const std::string problem = vek::offset_problem(opened.layout, index);
  if (!problem.empty()) return refused(refusal, refuse(422, served.name, entry + ": " + problem));

  // Another program may have changed the entry since the page read it: only the version the
  // page saw may be overwritten. Its version is found a row at a time, never holding it whole.
  const std::optional<EntryLook> current =
      look_at_entry(opened.file, opened.layout, index, served.name, refusal);
  if (!current) return std::nullopt;
  if (version_named(request.if_match) != current->version) {
    Refusal stale = refuse(412, served.name, entry + " was changed by another program");
    stale.extra["version"] = current->version;
    return refused(refusal, std::move(stale));
  }

  vek::File raw;
  Saved saved;
  EntryRows rows(opened.file, opened.layout.file_size, opened.layout.header.width,
                 opened.layout.offsets[index]);
  if (auto bad = decode_body(served, opened.layout, request, rows, raw, saved)) {
    return refused(refusal, *bad);
  }
  const vek::PutMode mode = request.grow ? vek::PutMode::grow : vek::PutMode::in_place;
  UndoRecorder undo(served.undo, served.name, opened.layout);
  const vek::PutResult result =
      vek::put_entry(opened.file, opened.layout, index, raw, mode, undo.watch());
  if (result.status == vek::PutStatus::held_back) {
    return refused(refusal, refuse(500, served.name, undo.refusal()));
  }
  undo.finish(changed_file(result.status, result.left));
  if (result.status != vek::PutStatus::done) {
    Refusal failed = refuse(status_of(result.status), served.name, put_failure(result, index));
    if (result.status == vek::PutStatus::no_room || result.status == vek::PutStatus::overlapped) {
      failed.extra["can_grow"] = true;
    }
    return refused(refusal, std::move(failed));
  }

  std::optional<nlohmann::json> item = item_after(served, opened.file, index, refusal);
  if (!item) return std::nullopt;
  if (!opened.file.close()) {
    return refused(refusal, refuse(500, served.name, "cannot write: " + system_error()));
  }
  saved.version = (*item)["version"];
  saved.grown = result.offset != opened.layout.offsets[index];
  saved.entry = std::move(*item);
  return saved;
}

}  // namespace vek_cli::serve
