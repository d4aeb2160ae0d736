/*
 * Splits the start of an HTTP request into method, target and headers, or reports that more bytes
 * are needed or that these cannot be a request. read_head goes through the text a line at a time,
 * with one position that next_line moves forward. Nothing is remembered between calls, so after an
 * incomplete result the bytes must be passed again from the start of the request. announced_body
 * works from headers already read.
 */
#include "vek_cli/serve/request_head.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace vek_cli::serve {

namespace {

// The characters of a method or a header's name (RFC 9110's token).
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The next line of TEXT from AT, without its CRLF or LF; AT moves past it. No value when the
// text ends before the line does.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at, end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  at = end + 1;
  return line;
}

bool read_request_line(std::string_view line, RequestHead& head) {
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // With a single space, as in "GET /", both searches give 3 and no version can be split off.
  if (first_space == std::string_view::npos || last_space == first_space) return false;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (!is_token(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return false;
  }
  head.method = method;
  head.target = target;
  return true;
}

}  // namespace

std::optional<std::size_t> announced_body(const httplib::Headers& headers) {
  if (headers.contains("Transfer-Encoding")) return std::nullopt;
  const auto found = headers.find("Content-Length");
  if (found == headers.end()) return 0;
  const std::string& text = found->second;
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // "12a" stops short of the text's end; an empty text, a sign or a number too large for size_t
  // sets the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

HeadState read_head(std::string_view bytes, RequestHead& head) {
  // Headers are added to those present, so a head reused after an incomplete read would otherwise
  // hold them twice.
  head = {};
  std::size_t at = 0;
  const std::optional<std::string_view> request_line = next_line(bytes, at);
  // The bytes a connection may send before its head is whole are bounded by its reader.
  if (!request_line) return HeadState::incomplete;
  if (!read_request_line(*request_line, head)) return HeadState::malformed;
  for (;;) {
    const std::optional<std::string_view> line = next_line(bytes, at);
    if (!line) return HeadState::incomplete;
    if (line->empty()) {
      // AT is already past the empty line, so this is also the offset at which a body starts.
      head.size = at;
      return HeadState::complete;
    }
    const std::size_t colon = line->find(':');
    // A folded line fails here: " b" has no colon, and " b: c" has a space in its name.
    if (colon == std::string_view::npos || !is_token(line->substr(0, colon))) {
      return HeadState::malformed;
    }
    head.headers.emplace(std::string(line->substr(0, colon)),
                         std::string(trimmed(line->substr(colon + 1))));
  }
}

}  // namespace vek_cli::serve
