// What the server answers: the page's files and the API the page reads and saves through.
#pragma once

#include <httplib.h>

#include "vek_cli/serve/one_time_codes.h"
#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// GET /api/file, /api/summary, /api/entries?first=&count=, /api/version, /api/palettes,
/// /api/entries/N/indices, /api/indices, /api/entries/N.png and /api/sheet.png, each under the
/// shared lock.
void add_read_routes(httplib::Server& server, const ServedFile& served);

/// PUT /api/entries/N: a save, under the exclusive lock.
void add_save_route(httplib::Server& server, const ServedFile& served);

/// POST /api/session: a one-time code from CODES traded for TOKEN, as JSON {"token": ...}.
void add_session_route(httplib::Server& server, OneTimeCodes& codes, const std::string& token);

/// GET / (index.html) and every other file of the page by its name; after the API's routes.
void add_page_routes(httplib::Server& server);

/// Gives the errors httplib answers by itself (no such route, a body too large, a malformed
/// request) a JSON body like every other refusal.
void add_error_bodies(httplib::Server& server, const ServedFile& served, std::size_t body_limit);

}  // namespace vek_cli::serve
