// Telling what kind of file an image is, by its signature: the kinds vek reads, and the common
// ones it refuses by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace image {

/// What a file's first bytes say it is.
enum class SignatureKind { png, pgm, bmp, gif, jpeg, tiff, webp, none };

/// How many first bytes signature_kind() looks at.
inline constexpr std::size_t SIGNATURE_BYTES = 12;

/// The kind the first bytes of a file (up to SIGNATURE_BYTES of them) say it is.
SignatureKind signature_kind(std::span<const std::uint8_t> start);

/// The kind in words for messages: "a PNG image", "a BMP image", ...
std::string kind_in_words(SignatureKind kind);

/// True when `name` ends in `suffix` (".raw", ".vek").
bool has_suffix(const std::string& name, const char* suffix);

}  // namespace image
