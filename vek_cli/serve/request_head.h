// A request's line and headers as they arrive on a connection, read before any worker is
// given to it, so that the gate can refuse it for the price of a few bytes read.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

namespace vek_cli::serve {

/// The request line and the headers.
struct RequestHead {
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::size_t size = 0;  ///< the bytes of the line and headers, their empty line's end included
};

/// How far the bytes of a request go.
enum class HeadState {
  incomplete,  ///< no empty line yet: more bytes are needed
  complete,    ///< the line and headers are all there, and read into the head
  malformed,   ///< not a request line and header lines, whatever follows
};

/// The length of the body HEADERS announce: 0 for none, no value for one in chunks or of a
/// length that is no number, whose end only reading it through would find.
std::optional<std::size_t> announced_body(const httplib::Headers& headers);

/// Reads the line and headers from the start of BYTES (a body may follow them).
HeadState read_head(std::string_view bytes, RequestHead& head);

}  // namespace vek_cli::serve
