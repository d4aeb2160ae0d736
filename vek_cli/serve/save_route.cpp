// The API's one change: PUT /api/entries/N, a picture saved into its entry.
#include "vek_cli/serve/routes.h"
#include "vek_cli/serve/save.h"

namespace vek_cli::serve {

namespace {

// A returned refusal is left for the caller to send. No value means res already carries the
// answer, be it the saved entry or the error status of a body that did not arrive whole.
std::optional<Refusal> save(const ServedFile& served, const httplib::Request& req,
                            const httplib::ContentReader& content, httplib::Response& res) {
  if (served.read_only)
    return refuse(403, served.name, "read-only: vek serve --read-only saves nothing");
  if (!req.has_header("If-Match")) {
    return refuse(428, served.name,
                  "a save must name the version of the entry it replaces (If-Match)");
  }
  SaveRequest request;
  request.entry_text = req.matches[1];
  request.if_match = req.get_header_value("If-Match");
  request.content_type = req.get_header_value("Content-Type");
  // The body goes to a scratch file as it arrives.
  vek::File body = vek::File::open_scratch();
  if (!body.is_open()) return no_scratch(served.name);
  bool written = true;
  // Returning false ends the receiving, so a failed write also makes content give false. That is
  // why written is tested before read below: otherwise a full disk would be answered as a bad
  // request.
  const bool read = content([&](const char* data, std::size_t length) {
    written = written && body.write(data, length);
    request.body_size += length;
    return written;
  });
  if (!written || !body.seek(0)) return no_scratch(served.name);
  if (!read) {
    // Too large (413) or cut short: httplib set the status, and the error bodies say why.
    if (res.status < 400) res.status = 400;
    return std::nullopt;
  }
  // The request only borrows the body and the palette; both outlive the save_entry call.
  request.body = &body;
  request.grow = req.get_param_value("grow") == "1";
  request.nearest = req.get_param_value("nearest") == "1";
  request.palette = &served.default_palette();
  if (req.has_param("palette")) {
    request.palette = served.palette(req.get_param_value("palette"));
    // An unknown id is refused rather than replaced by the default, which stands in only when the
    // parameter is absent.
    if (request.palette == nullptr) {
      return Refusal{400, "no palette '" + req.get_param_value("palette") + "' is offered"};
    }
  }
  Refusal refusal;
  const std::optional<Saved> saved = save_entry(served, request, refusal);
  if (!saved) return refusal;
  res.set_header("ETag", etag(saved->version));
  send_json(res, 200,
            {{"version", saved->version},
             {"grown", saved->grown},
             {"entry", saved->entry},
             {"nearest", saved->nearest},
             {"repeated", saved->repeated}});
  return std::nullopt;
}

}  // namespace

void add_save_route(httplib::Server& server, const ServedFile& served) {
  // The pattern takes one path segment of any characters but a slash, so the entry is passed on as
  // text, not yet a number. served is held by reference and must outlive the server.
  server.Put(R"(/api/entries/([^/]+))",
             [&served](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& content) {
               if (const std::optional<Refusal> refusal = save(served, req, content, res))
                 send_refusal(res, *refusal);
             });
}

}  // namespace vek_cli::serve
