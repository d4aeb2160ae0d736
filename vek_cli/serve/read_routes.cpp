// The API's reads: each opens the file under the shared lock for as long as it reads.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "image/memory_png.h"
#include "vek_cli/common/describe.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/serve/entry_pixels.h"
#include "vek_cli/serve/entry_rows.h"
#include "vek_cli/serve/listing.h"
#include "vek_cli/serve/listing_pieces.h"
#include "vek_cli/serve/palettes.h"
#include "vek_cli/serve/routes.h"
#include "vek_cli/serve/scratch_png.h"
#include "vek_cli/serve/version.h"
#include "vek_cli/sheet/sheet_draw.h"
#include "vek_cli/sheet/sheet_record.h"

namespace vek_cli::serve {

namespace {

// Bytes of pixels one /api/indices answer holds at most, so that eight clients at once stay
// within a few tens of MiB whatever the entries' size.
constexpr std::uint64_t BATCH_BYTES = 2 << 20;
// Entries one /api/indices answer holds at most.
constexpr std::uint64_t BATCH_ENTRIES = 4096;

using Handler =
    std::function<std::optional<Refusal>(OpenedFile&, const httplib::Request&, httplib::Response&)>;
// A read whose answer may go on after it returns, and keep the file open and locked till then.
using SharingHandler = std::function<std::optional<Refusal>(
    const std::shared_ptr<OpenedFile>&, const httplib::Request&, httplib::Response&)>;

// Runs `read` on the file opened under the shared lock; a refusal is answered as JSON.
httplib::Server::Handler reading(const ServedFile& served, SharingHandler read) {
  return [&served, read = std::move(read)](const httplib::Request& req, httplib::Response& res) {
    auto opened = std::make_shared<OpenedFile>(open_served(served, vek::LockKind::shared));
    std::optional<Refusal> refusal = opened->refusal;
    if (!refusal) refusal = read(opened, req, res);
    if (refusal) send_refusal(res, *refusal);
  };
}

httplib::Server::Handler reading(const ServedFile& served, Handler read) {
  return reading(served, [read = std::move(read)](
                             const std::shared_ptr<OpenedFile>& opened, const httplib::Request& req,
                             httplib::Response& res) { return read(*opened, req, res); });
}

// Bytes of pixels one entry may have and still be answered from memory; a larger one is sent
// a row at a time.
bool fits_in_memory(const vek::VekHeader& header) {
  return std::uint64_t{header.width} * header.height <= BATCH_BYTES;
}

// The palette named by ?palette=ID, the file's own when none is named.
const image::Palette* palette_asked(const ServedFile& served, const httplib::Request& req,
                                    Refusal& refusal) {
  // A null result comes with `refusal` filled in, so callers return it as it is.
  if (!req.has_param("palette")) return &served.default_palette();
  const image::Palette* palette = served.palette(req.get_param_value("palette"));
  if (palette == nullptr) {
    refusal = {400, "no palette '" + req.get_param_value("palette") + "' is offered"};
  }
  return palette;
}

// The refusal of an entry that cannot be taken out, with its version.
Refusal broken_entry(const ServedFile& served, std::uint16_t index, const std::string& problem,
                     const std::string& version) {
  Refusal refusal = refuse(422, served.name, "entry " + std::to_string(index) + ": " + problem);
  refusal.extra["version"] = version;
  return refusal;
}

// The entry the path names, decoded; a refusal when it cannot be taken out.
std::optional<EntryPixels> entry_asked(const ServedFile& served, OpenedFile& opened,
                                       const httplib::Request& req, std::uint16_t& index,
                                       Refusal& refusal) {
  if (auto bad = read_entry_number(served, opened.layout, req.matches[1], index)) {
    refusal = *bad;
    return std::nullopt;
  }
  std::optional<EntryPixels> pixels =
      read_entry_pixels(opened.file, opened.layout, index, served.name, refusal);
  if (pixels && !pixels->problem.empty()) {
    refusal = broken_entry(served, index, pixels->problem, pixels->version);
    return std::nullopt;
  }
  return pixels;
}

// The listing of the file at its last version, built once and sent to every client that asks
// while the file stays the same: at 65535 entries it is 10 MB, and a building 30.
struct ListingCache {
  std::mutex mutex;
  std::string version;
  std::shared_ptr<const std::string> text;
};

std::optional<Refusal> send_listing(const ServedFile& served, OpenedFile& opened,
                                    ListingCache& cache, httplib::Response& res) {
  const std::optional<std::string> version = file_version(opened.file, opened.layout);
  if (!version) return Refusal{500, "cannot read the file's state: " + system_error()};
  std::shared_ptr<const std::string> text;
  {
    // Clients asking at once wait for the one building it rather than build their own.
    const std::lock_guard<std::mutex> hold(cache.mutex);
    if (cache.text == nullptr || cache.version != *version) {
      Refusal refusal;
      std::optional<std::string> listing = list_file(served, opened.file, opened.layout, refusal);
      if (!listing) return refusal;
      cache.text = std::make_shared<const std::string>(std::move(*listing));
      cache.version = *version;
    }
    text = cache.text;
  }
  // Sent from the one text, a piece at a time: no answer holds a copy.
  res.set_content_provider(text->size(), JSON_TYPE,
                           [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             const std::size_t piece = std::min<std::size_t>(length, 256 * 1024);
                             return sink.write(text->data() + offset, piece);
                           });
  return std::nullopt;
}

// A number parameter, or `fallback` when absent; no value when it is not plain digits.
std::optional<std::uint64_t> number_param(const httplib::Request& req, const char* name,
                                          std::uint64_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  // Nine digits at most keep `stoull` from throwing and leave room for the sums made later in 64
  // bits. `007` is read as 7; an empty value, a sign or a tenth digit is refused, even when the
  // extra digits are zeros.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// The survey of the file at its version now, from the cache.
std::shared_ptr<const Surveyed> surveyed_now(const ServedFile& served, OpenedFile& opened,
                                             SurveyCache& surveys, Refusal& refusal) {
  const std::optional<std::string> version = file_version(opened.file, opened.layout);
  if (!version) {
    refusal = Refusal{500, "cannot read the file's state: " + system_error()};
    return nullptr;
  }
  return surveys.get(opened.file, opened.layout, *version, served.name, refusal);
}

std::optional<Refusal> send_summary(const ServedFile& served, OpenedFile& opened,
                                    SurveyCache& surveys, httplib::Response& res) {
  Refusal refusal;
  const std::shared_ptr<const Surveyed> surveyed = surveyed_now(served, opened, surveys, refusal);
  if (surveyed == nullptr) return refusal;
  send_json(res, 200, list_summary(served, opened.layout, *surveyed));
  return std::nullopt;
}

std::optional<Refusal> send_piece(const ServedFile& served, OpenedFile& opened,
                                  SurveyCache& surveys, const httplib::Request& req,
                                  httplib::Response& res) {
  const std::optional<std::uint64_t> first = number_param(req, "first", 0);
  const std::optional<std::uint64_t> count = number_param(req, "count", PIECE_ENTRIES_MOST);
  if (!first || !count) return Refusal{400, "first and count must be plain numbers"};
  Refusal refusal;
  const std::shared_ptr<const Surveyed> surveyed = surveyed_now(served, opened, surveys, refusal);
  if (surveyed == nullptr) return refusal;
  std::optional<std::string> piece =
      list_piece(served, opened.file, opened.layout, *surveyed, *first, *count, refusal);
  if (!piece) return refusal;
  send_bytes(res, std::move(*piece), JSON_TYPE);
  return std::nullopt;
}

std::optional<Refusal> send_indices(const ServedFile& served,
                                    const std::shared_ptr<OpenedFile>& shared,
                                    const httplib::Request& req, httplib::Response& res) {
  OpenedFile& opened = *shared;
  Refusal refusal;
  std::uint16_t index = 0;
  if (!fits_in_memory(opened.layout.header)) {
    if (auto bad = read_entry_number(served, opened.layout, req.matches[1], index)) return bad;
    const std::optional<EntryLook> look =
        look_at_entry(opened.file, opened.layout, index, served.name, refusal);
    if (!look) return refusal;
    if (!look->problem.empty()) return broken_entry(served, index, look->problem, look->version);
    res.set_header("ETag", etag(look->version));
    send_entry_rows(res, shared, index, false);
    return std::nullopt;
  }
  std::optional<EntryPixels> pixels = entry_asked(served, opened, req, index, refusal);
  if (!pixels) return refusal;
  res.set_header("ETag", etag(pixels->version));
  send_bytes(res, std::move(pixels->pixels), "application/octet-stream");
  return std::nullopt;
}

// An entry too large for memory as a PNG: rows from the file, the PNG through a scratch file.
std::optional<Refusal> send_large_entry_png(const ServedFile& served,
                                            const std::shared_ptr<OpenedFile>& shared,
                                            std::uint16_t index, const image::WriteOptions& look,
                                            httplib::Response& res) {
  Refusal refusal;
  const std::optional<EntryLook> entry =
      look_at_entry(shared->file, shared->layout, index, served.name, refusal);
  if (!entry) return refusal;
  if (!entry->problem.empty()) return broken_entry(served, index, entry->problem, entry->version);
  EntryRowReader rows(shared, index, false);
  const auto draw = [&](image::ImageWriter& writer) -> std::optional<Refusal> {
    for (std::uint32_t y = 0; y < rows.height(); ++y) {
      if (!rows.next()) return refuse(500, served.name, "cannot read: " + system_error());
      if (!writer.write_row(rows.row())) return Refusal{500, writer.error()};
    }
    return std::nullopt;
  };
  if (auto failed = send_png_from_scratch(res, rows.width(), rows.height(), look, draw)) {
    return failed;
  }
  res.set_header("ETag", etag(entry->version));
  return std::nullopt;
}

std::optional<Refusal> send_entry_png(const ServedFile& served,
                                      const std::shared_ptr<OpenedFile>& shared,
                                      const httplib::Request& req, httplib::Response& res) {
  OpenedFile& opened = *shared;
  Refusal refusal;
  const image::Palette* palette = palette_asked(served, req, refusal);
  if (palette == nullptr) return refusal;
  std::uint16_t index = 0;
  if (!fits_in_memory(opened.layout.header)) {
    if (auto bad = read_entry_number(served, opened.layout, req.matches[1], index)) return bad;
    const image::WriteOptions look{image::ImageFormat::png, *palette,
                                   req.get_param_value("opaque") == "1"};
    return send_large_entry_png(served, shared, index, look, res);
  }
  std::optional<EntryPixels> pixels = entry_asked(served, opened, req, index, refusal);
  if (!pixels) return refusal;
  const vek::VekHeader& header = opened.layout.header;
  const image::WriteOptions look{image::ImageFormat::png, *palette,
                                 req.get_param_value("opaque") == "1"};
  std::string png, error;
  const std::unique_ptr<image::ImageWriter> writer =
      image::start_png_in_memory(png, header.width, header.height, look, error);
  if (!writer) return Refusal{500, error};
  for (std::uint32_t y = 0; y < header.height; ++y) {
    writer->write_row(reinterpret_cast<const std::uint8_t*>(pixels->pixels.data()) +
                      std::size_t{y} * header.width);
  }
  if (!writer->finish()) return Refusal{500, writer->error()};
  res.set_header("ETag", etag(pixels->version));
  send_bytes(res, std::move(png), "image/png");
  return std::nullopt;
}

// The file's version, as small as an answer can be: 304 and no body when the page has it.
std::optional<Refusal> send_file_version(OpenedFile& opened, const httplib::Request& req,
                                         httplib::Response& res) {
  const std::optional<std::string> version = file_version(opened.file, opened.layout);
  if (!version) return Refusal{500, "cannot read the file's state: " + system_error()};
  const std::string tag = etag(*version);
  res.set_header("ETag", tag);
  if (req.get_header_value("If-None-Match") == tag) {
    res.status = 304;
    return std::nullopt;
  }
  send_json(res, 200, {{"version", *version}});
  return std::nullopt;
}

std::optional<Refusal> send_batch(const ServedFile& served,
                                  const std::shared_ptr<OpenedFile>& shared,
                                  const httplib::Request& req, httplib::Response& res) {
  OpenedFile& opened = *shared;
  const std::optional<std::uint64_t> first = number_param(req, "first", 0);
  const std::optional<std::uint64_t> count = number_param(req, "count", BATCH_ENTRIES);
  if (!first || !count) return Refusal{400, "first and count must be plain numbers"};
  const vek::Layout& layout = opened.layout;
  const std::uint64_t entry_bytes =
      std::max<std::uint64_t>(1, std::uint64_t{layout.header.width} * layout.header.height);
  const std::uint64_t end = std::min<std::uint64_t>(
      {*first + std::min(*count, BATCH_ENTRIES),
       *first + std::max<std::uint64_t>(1, BATCH_BYTES / entry_bytes), layout.header.entry_count});
  if (!fits_in_memory(layout.header) && end > *first) {
    // One entry, as a row at a time; a broken one all blank, its state in the listing says why.
    const auto index = static_cast<std::uint16_t>(*first);
    Refusal refusal;
    const std::optional<EntryLook> look =
        look_at_entry(opened.file, layout, index, served.name, refusal);
    if (!look) return refusal;
    res.set_header("X-Vek-Count", "1");
    res.set_header("X-Vek-Versions", look->version);
    send_entry_rows(res, shared, index, !look->problem.empty());
    return std::nullopt;
  }
  std::string body, versions;
  for (std::uint64_t i = *first; i < end; ++i) {
    Refusal refusal;
    std::optional<EntryPixels> pixels =
        read_entry_pixels(opened.file, layout, static_cast<std::uint16_t>(i), served.name, refusal);
    if (!pixels) return refusal;
    // A broken entry is all blank here; its state in the listing says why.
    if (!pixels->problem.empty()) std::fill(pixels->pixels.begin(), pixels->pixels.end(), '\0');
    body += pixels->pixels;
    versions += (i > *first ? "," : "") + pixels->version;
  }
  res.set_header("X-Vek-Count", std::to_string(end > *first ? end - *first : 0));
  res.set_header("X-Vek-Versions", versions);
  send_bytes(res, std::move(body), "application/octet-stream");
  return std::nullopt;
}

// The contact sheet, as `vek sheet --columns C` draws it; broken entries drawn blank from
// their broken row, as there.
std::optional<Refusal> send_sheet(const ServedFile& served, OpenedFile& opened,
                                  const httplib::Request& req, httplib::Response& res) {
  Refusal refusal;
  const image::Palette* palette = palette_asked(served, req, refusal);
  if (palette == nullptr) return refusal;
  const std::optional<std::uint64_t> columns = number_param(req, "columns", 0);
  if (!columns || *columns > 65535) return Refusal{400, "columns must be a number up to 65535"};
  std::string error;
  const std::optional<SheetGrid> grid =
      plan_sheet(opened.layout.header, static_cast<std::uint32_t>(*columns), 1, false, error);
  if (!grid) return refuse(422, served.name, error);
  const image::WriteOptions look =
      sheet_look(*grid, pad_hex(opened.layout), *palette, req.get_param_value("opaque") == "1");
  const auto draw = [&](image::ImageWriter& sheet) -> std::optional<Refusal> {
    const DrawnSheet drawn = draw_sheet(opened.file, opened.layout, *grid, SheetInk{}, sheet);
    if (drawn.failed == DrawnSheet::read) {
      errno = drawn.error;
      return refuse(500, served.name, "cannot read: " + system_error());
    }
    if (drawn.failed == DrawnSheet::write) return Refusal{500, sheet.error()};
    return std::nullopt;
  };
  // A sheet larger than an answer held in memory is drawn through a scratch file.
  if (std::uint64_t{grid->sheet_width} * grid->sheet_height > BATCH_BYTES) {
    return send_png_from_scratch(res, grid->sheet_width, grid->sheet_height, look, draw);
  }
  std::string png;
  const std::unique_ptr<image::ImageWriter> sheet =
      image::start_png_in_memory(png, grid->sheet_width, grid->sheet_height, look, error);
  if (!sheet) return Refusal{500, error};
  if (auto failed = draw(*sheet)) return failed;
  if (!sheet->finish()) return Refusal{500, sheet->error()};
  send_bytes(res, std::move(png), "image/png");
  return std::nullopt;
}

}  // namespace

void add_read_routes(httplib::Server& server, const ServedFile& served) {
  auto listings = std::make_shared<ListingCache>();
  server.Get("/api/file",
             reading(served, [&served, listings](OpenedFile& opened, const httplib::Request&,
                                                 httplib::Response& res) {
               return send_listing(served, opened, *listings, res);
             }));
  auto surveys = std::make_shared<SurveyCache>();
  server.Get("/api/summary",
             reading(served, [&served, surveys](OpenedFile& opened, const httplib::Request&,
                                                httplib::Response& res) {
               return send_summary(served, opened, *surveys, res);
             }));
  server.Get("/api/entries",
             reading(served, [&served, surveys](OpenedFile& opened, const httplib::Request& req,
                                                httplib::Response& res) {
               return send_piece(served, opened, *surveys, req, res);
             }));
  server.Get("/api/version", reading(served, [](OpenedFile& opened, const httplib::Request& req,
                                                httplib::Response& res) {
               return send_file_version(opened, req, res);
             }));
  server.Get("/api/palettes", [&served](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, palettes_json(served.palettes));
  });
  server.Get(R"(/api/entries/([^/]+)/indices)",
             reading(served, [&served](const std::shared_ptr<OpenedFile>& opened,
                                       const httplib::Request& req, httplib::Response& res) {
               return send_indices(served, opened, req, res);
             }));
  server.Get(R"(/api/entries/([^/]+)\.png)",
             reading(served, [&served](const std::shared_ptr<OpenedFile>& opened,
                                       const httplib::Request& req, httplib::Response& res) {
               return send_entry_png(served, opened, req, res);
             }));
  server.Get("/api/indices",
             reading(served, [&served](const std::shared_ptr<OpenedFile>& opened,
                                       const httplib::Request& req, httplib::Response& res) {
               return send_batch(served, opened, req, res);
             }));
  server.Get("/api/sheet.png",
             reading(served, [&served](OpenedFile& opened, const httplib::Request& req,
                                       httplib::Response& res) {
               return send_sheet(served, opened, req, res);
             }));
}

}  // namespace vek_cli::serve
