/*
 * Looks up the page's built-in files by exact name and picks a Content-Type from a name's ending.
 */
#include "vek_cli/serve/web_files.h"

namespace vek_cli::serve {

const EmbeddedFile* find_web_file(std::string_view name) {
  // The count stops the scan before the closing entry, so an empty name does not match it.
  for (std::size_t i = 0; i < EMBEDDED_FILE_COUNT; ++i) {
    if (EMBEDDED_FILES[i].name == name) return &EMBEDDED_FILES[i];
  }
  return nullptr;
}

std::string_view content_type_of(std::string_view name) {
  static constexpr struct {
    std::string_view extension;
    std::string_view type;
  } TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
  };
  for (const auto& known : TYPES) {
    // The dot is part of the match, so `app.mjs` does not end in `.js` and the table's order does
    // not matter. Case counts: `A.PNG` falls through to the default.
    if (name.ends_with(known.extension)) return known.type;
  }
  return "application/octet-stream";
}

}  // namespace vek_cli::serve
