// The page's files (web/ in the source tree), built into the program by embed_web.cmake.
#pragma once

#include <cstddef>
#include <string_view>

namespace vek_cli::serve {

/// One file of the page: its name under web/ and its bytes.
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

/// Every file of the page, sorted by name, then one with an empty name.
extern const EmbeddedFile EMBEDDED_FILES[];
/// How many files the page has.
extern const std::size_t EMBEDDED_FILE_COUNT;

/// The file of the page named `name` (`app.js`, `icons/pen.svg`); null when there is none.
const EmbeddedFile* find_web_file(std::string_view name);

/// The Content-Type a browser needs for a file of this name, from its extension.
std::string_view content_type_of(std::string_view name);

}  // namespace vek_cli::serve
