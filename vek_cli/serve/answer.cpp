/*
 * Fills in httplib responses: refusals become JSON bodies sent through send_json, while large
 * bodies are moved in; nothing is kept between calls.
 */
#include "vek_cli/serve/answer.h"

namespace vek_cli::serve {

Refusal refuse(int status, const std::string& file, const std::string& what) {
  return {status, file + ": " + what};
}

void send_json(httplib::Response& res, int status, const nlohmann::json& value) {
  res.status = status;
  res.set_content(value.dump(), JSON_TYPE);
}

void send_refusal(httplib::Response& res, const Refusal& refusal) {
  // Starts from a copy of the extra fields and sets the message last, so an extra field also named
  // error cannot replace it.
  nlohmann::json body = refusal.extra;
  body["error"] = refusal.message;
  send_json(res, refusal.status, body);
  if (refusal.retry_after > 0) res.set_header("Retry-After", std::to_string(refusal.retry_after));
}

void send_bytes(httplib::Response& res, std::string&& body, const std::string& type) {
  res.status = 200;
  res.body = std::move(body);
  res.set_header("Content-Type", type);
}

std::string etag(const std::string& version) {
  return '"' + version + '"';
}

}  // namespace vek_cli::serve
