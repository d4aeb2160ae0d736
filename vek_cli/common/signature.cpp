#include "vek_cli/common/signature.h"

#include <array>
#include <string_view>

namespace vek_cli {

namespace {

struct Signature {
  std::string_view bytes;
  const char* format;
};

using namespace std::string_view_literals;

// A BMP's two letters are weak evidence, which is why this is a note and never a refusal.
constexpr std::array<Signature, 8> SIGNATURES = {{
    {"\x89PNG\r\n\x1a\n"sv, "a PNG image"},
    {"GIF87a"sv, "a GIF image"},
    {"GIF89a"sv, "a GIF image"},
    {"\xff\xd8\xff"sv, "a JPEG image"},
    {"BM"sv, "a BMP image"},
    {"PK\x03\x04"sv, "a ZIP archive"},
    {"PK\x05\x06"sv, "a ZIP archive"},
    {"PK\x07\x08"sv, "a ZIP archive"},
}};

}  // namespace

std::string foreign_format(const vek::File& file) {
  char start[8] = {};
  const std::optional<std::size_t> got = file.read_at(start, sizeof start, 0);
  if (!got) return "";
  const std::string_view head(start, *got);
  for (const Signature& signature : SIGNATURES) {
    if (head.starts_with(signature.bytes)) return signature.format;
  }
  return "";
}

std::string foreign_format_note(const vek::File& file) {
  const std::string format = foreign_format(file);
  return format.empty() ? "" : "looks like " + format + ", not a VEK file";
}

}  // namespace vek_cli
