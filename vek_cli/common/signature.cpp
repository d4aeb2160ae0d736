#include "vek_cli/common/signature.h"

#include <array>
#include <string_view>

#include "vek_cli/patch/patch_file.h"

namespace vek_cli {

namespace {

using namespace std::string_view_literals;

// Bytes a format fixes at an offset of its start.
struct Part {
  std::size_t at = 0;
  std::string_view bytes;
};

// A VEK file's first 4 bytes are free, so a format known only by 2 to 4 bytes there could
// be a VEK file's: where a format fixes bytes further on, they are asked for too. A BMP's
// reserved fields (bytes 6 to 9, zero) are a VEK file's height and entry count, so a VEK
// file that starts with "BM" is taken for a BMP only when it holds no entries.
struct Signature {
  Part first;
  Part second;  // none when its bytes are empty
  const char* format;
};

constexpr std::array<Signature, 13> SIGNATURES = {{
    {{0, PATCH_SIGNATURE}, {}, "a VEK patch"},
    {{0, "\x89PNG\r\n\x1a\n"sv}, {}, "a PNG image"},
    {{0, "GIF87a"sv}, {}, "a GIF image"},
    {{0, "GIF89a"sv}, {}, "a GIF image"},
    {{0, "\xff\xd8\xff"sv}, {}, "a JPEG image"},
    {{0, "BM"sv}, {6, "\0\0\0\0"sv}, "a BMP image"},
    {{0, "II*\0"sv}, {}, "a TIFF image"},
    {{0, "MM\0*"sv}, {}, "a TIFF image"},
    {{0, "RIFF"sv}, {8, "WEBP"sv}, "a WebP image"},
    {{0, "PK\x03\x04"sv}, {}, "a ZIP archive"},
    {{0, "PK\x05\x06"sv}, {}, "a ZIP archive"},
    {{0, "PK\x07\x08"sv}, {}, "a ZIP archive"},
    {{0, "\x1f\x8b\x08"sv}, {}, "a gzip file"},
}};

bool holds(std::string_view head, const Part& part) {
  return head.size() >= part.at + part.bytes.size() &&
         head.substr(part.at, part.bytes.size()) == part.bytes;
}

}  // namespace

std::string foreign_format(const vek::File& file) {
  char start[12] = {};
  const std::optional<std::size_t> got = file.read_at(start, sizeof start, 0);
  if (!got) return "";
  const std::string_view head(start, *got);
  for (const Signature& signature : SIGNATURES) {
    if (holds(head, signature.first) && holds(head, signature.second)) return signature.format;
  }
  return "";
}

std::string foreign_format_refusal(const vek::File& file) {
  const std::string format = foreign_format(file);
  return format.empty() ? "" : "looks like " + format + ", not a VEK file";
}

}  // namespace vek_cli
