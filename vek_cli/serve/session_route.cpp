// POST /api/session: the page opened by `vek serve --open` gives its one-time code and gets the
// token, which it keeps in its own tab's storage.
#include <nlohmann/json.hpp>

#include "vek_cli/serve/gate.h"
#include "vek_cli/serve/routes.h"

namespace vek_cli::serve {

void add_session_route(httplib::Server& server, OneTimeCodes& codes, const std::string& token) {
  server.Post(SESSION_PATH, [&codes, &token](const httplib::Request& req, httplib::Response& res) {
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    const bool given = body.is_object() && body.contains("code") && body["code"].is_string();
    if (!given || !codes.redeem(body["code"].get<std::string>(), OneTimeCodes::Clock::now())) {
      send_refusal(res, {403,
                         "this address's code is used or older than 30 s: open the address "
                         "vek serve printed instead"});
      return;
    }
    send_json(res, 200, {{"token", token}});
  });
}

}  // namespace vek_cli::serve
