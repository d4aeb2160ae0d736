// Saving an entry from the page: the picture sent, checked against the version the page
// last saw, put through the same protocol as `vek put`, under the exclusive lock.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "image/palette.h"
#include "vek/io/file.h"
#include "vek_cli/serve/answer.h"
#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// What the page sent.
struct SaveRequest {
  std::string entry_text;    ///< the entry number, as in the path
  std::string if_match;      ///< the version the page last saw, as the header gives it
  std::string content_type;  ///< application/octet-stream (indices) or image/png
  /// The body as it arrived, in a scratch file read from its start: a picture of 65535 ×
  /// 65535 may be gigabytes, which no save holds in memory.
  vek::File* body = nullptr;
  std::uint64_t body_size = 0;
  bool grow = false;
  const image::Palette* palette = nullptr;  ///< the colours of an RGB PNG
  bool nearest = false;  ///< a colour not in the palette takes the nearest one, as --nearest
};

/// A save done.
struct Saved {
  std::string version;   ///< the entry's new version
  bool grown = false;    ///< moved to the end of the file
  nlohmann::json entry;  ///< its listing item afterwards
  std::string nearest;   ///< what --nearest did, as `vek put` says it; empty when nothing
  /// The repeated colours stored at another index than the entry's, as `vek put` says it;
  /// empty when none were.
  std::string repeated;
};

/// The refusal when no scratch file can be made for a body or a picture.
Refusal no_scratch(const std::string& name);

/// Saves the picture into its entry; no value, with `refusal` saying why in the command
/// line's words, when it cannot be done. The file is unchanged then unless the system failed
/// part way, which the message tells as `vek put` does.
std::optional<Saved> save_entry(const ServedFile& served, const SaveRequest& request,
                                Refusal& refusal);

}  // namespace vek_cli::serve
