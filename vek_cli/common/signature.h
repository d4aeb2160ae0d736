// The signatures of common file formats: a user who gives vek a PNG or a ZIP archive is told
// what it is, and the file is refused by every command that reads a VEK file.
#pragma once

#include <string>

#include "vek/io/file.h"

namespace vek_cli {

/// What the first bytes of `file` say it is (`a PNG image`, `a ZIP archive`, ...), or empty
/// when they match none of the formats known here or cannot be read.
std::string foreign_format(const vek::File& file);

/// `looks like FORMAT, not a VEK file` for a foreign format, else empty.
std::string foreign_format_refusal(const vek::File& file);

}  // namespace vek_cli
