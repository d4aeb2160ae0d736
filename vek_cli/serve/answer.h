// How the server answers: JSON, bytes, and refusals in the command line's words.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vek_cli::serve {

/// A request that cannot be done: the status and the message `vek` would print for it
/// (without `vek: `), with anything else the page needs to offer a way out.
struct Refusal {
  int status = 400;
  std::string message;
  nlohmann::json extra = nlohmann::json::object();
  /// Seconds after which the same request may succeed (Retry-After); 0 for none.
  int retry_after = 0;
};

/// The type of every JSON answer. Not the bare "application/json", which the HTTP library
/// compresses with brotli at its slowest level when the browser accepts it: 20 s for the
/// listing of 65535 entries instead of half a second.
inline constexpr char JSON_TYPE[] = "application/json; charset=utf-8";

/// A refusal naming the served file, as `vek: FILE: what` names it on the command line.
Refusal refuse(int status, const std::string& file, const std::string& what);

/// Answers `status` with `value` as JSON.
void send_json(httplib::Response& res, int status, const nlohmann::json& value);

/// Answers with `{"error": message}` and the refusal's other fields.
void send_refusal(httplib::Response& res, const Refusal& refusal);

/// Answers 200 with `body`, moved in rather than copied: bodies can be megabytes.
void send_bytes(httplib::Response& res, std::string&& body, const std::string& type);

/// An entry's version as an ETag: in double quotes.
std::string etag(const std::string& version);

}  // namespace vek_cli::serve
