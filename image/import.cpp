/*
 * Tells what kind of image a file holds and hands it to the reader for that kind. The overload
 * with a path opens the file and passes it to the other, which turns away VEK files, reads the
 * first bytes, lets format_to_read choose and then calls the PNG, PGM or RAW reader. Those first
 * bytes are gone from the input, so each reader is given them along with it. The last two
 * functions put the result into lines for the user.
 */
#include "image/import.h"

#include <cerrno>
#include <cstdio>

#include "image/byte_input.h"
#include "image/import_kind.h"
#include "image/import_plain.h"
#include "image/import_png.h"
#include "image/system_error.h"

namespace image {

namespace {

const char* const WHAT_VEK_READS = "; vek reads PNG, PGM (P5) and RAW (--format raw)";

ImportResult refused(const std::string& message) {
  return {ImportStatus::refused, {}, message, {}, {}};
}

const char* format_word(ImageFormat format) {
  switch (format) {
    case ImageFormat::png:
      return "png";
    case ImageFormat::pgm:
      return "pgm";
    case ImageFormat::raw:
      break;
  }
  return "raw";
}

// The format the file is read as, or a refusal: its signature decides, and a format the user
// named must agree with it. RAW has no signature: its pixels may begin with any bytes, so a file
// named RAW that is exactly a picture's size is one whatever it begins with (`raw_sized`).
std::optional<ImageFormat> format_to_read(SignatureKind kind, const std::string& name,
                                          const ImportOptions& options, bool raw_sized,
                                          std::string& problem) {
  std::optional<ImageFormat> signed_as;
  if (kind == SignatureKind::png) signed_as = ImageFormat::png;
  if (kind == SignatureKind::pgm) signed_as = ImageFormat::pgm;
  if (options.format) {
    if (options.format == ImageFormat::raw && (kind == SignatureKind::none || raw_sized)) {
      return options.format;
    }
    if (options.format == signed_as) return signed_as;
    // With no signature, only a named PNG or PGM gets this far, as RAW has returned above, so two
    // wordings are enough.
    const std::string found =
        kind == SignatureKind::none
            ? std::string(options.format == ImageFormat::png ? "not a PNG" : "not a PGM") + " image"
            : kind_in_words(kind);
    problem = name + ": " + found + ", but --format says " + format_word(*options.format);
    return std::nullopt;
  }
  if (signed_as) return signed_as;
  // The suffix counts only where there is no signature: a PNG named `x.raw` has already been taken
  // as PNG, and a file of another known kind goes on to the refusal.
  if (kind == SignatureKind::none && has_suffix(name, ".raw")) return ImageFormat::raw;
  problem = name + ": " + kind_in_words(kind) + WHAT_VEK_READS;
  return std::nullopt;
}

}  // namespace

ImportResult import_image(vek::File& input, const std::string& name, const ImportOptions& options,
                          Size expected, ImageOutput out) {
  // This comes before the format is looked at, so naming RAW does not get a VEK file through; the
  // second test catches the file being written under another name, such as a hard link.
  if (has_suffix(name, ".vek") || (options.vek_file != nullptr && options.vek_file->is_open() &&
                                   input.is_same_file(*options.vek_file))) {
    return refused(name + ": a VEK file" + WHAT_VEK_READS);
  }
  // The signature is read, not peeked at, so that a pipe works too: the bytes are handed on.
  std::uint8_t start[SIGNATURE_BYTES];
  std::size_t got = 0;
  // A read may give fewer bytes than asked for, as pipes do, so this goes on until the buffer is
  // full or a read gives 0, the end; a shorter file just leaves `got` smaller.
  while (got < sizeof start) {
    const std::optional<std::size_t> part = input.read(start + got, sizeof start - got);
    if (!part) return refused(name + ": cannot be read: " + system_error_text(errno));
    if (*part == 0) break;
    got += *part;
  }
  const std::span<const std::uint8_t> already_read(start, got);
  const std::optional<std::uint64_t> size = input.size();
  // The width is widened before the product, which could wrap in 32 bits: 65536 by 65536 would
  // give 0. An input whose size is not known does not count as `raw_sized`.
  const bool raw_sized = size && *size == std::uint64_t{expected.width} * expected.height;
  std::string problem;
  const std::optional<ImageFormat> format =
      format_to_read(signature_kind(already_read), name, options, raw_sized, problem);
  if (!format) return refused(problem);
  switch (*format) {
    case ImageFormat::png:
      return import_png(input, already_read, name, options, expected, out);
    case ImageFormat::pgm: {
      ByteInput bytes(input, already_read);
      return import_pgm(bytes, input, name, expected, out);
    }
    case ImageFormat::raw:
      break;
  }
  ByteInput bytes(input, already_read);
  return import_raw(bytes, input, name, expected, out);
}

ImportResult import_image(const std::string& path, const ImportOptions& options, Size expected,
                          ImageOutput out) {
  vek::File input = vek::File::open_for_reading(path.c_str());
  if (!input.is_open()) return refused(path + ": cannot open: " + system_error_text(errno));
  return import_image(input, path, options, expected, out);
}

std::string nearest_summary_line(const std::string& name, const NearestSummary& summary) {
  if (summary.pixels == 0) return {};
  char largest[32];
  std::snprintf(largest, sizeof largest, "%.1f", summary.largest);
  const bool one_pixel = summary.pixels == 1;
  return name + ": " + std::to_string(summary.pixels) + (one_pixel ? " pixel" : " pixels") +
         " of " + std::to_string(summary.colours) +
         (summary.colours == 1 ? " colour" : " colours") + " mapped to " +
         (one_pixel ? "its" : "their") + " nearest palette colour (largest difference ΔE " +
         largest + ")";
}

std::vector<std::string> import_notes(const std::string& name, const ImportResult& result) {
  std::vector<std::string> lines;
  // `line` is a copy because an initializer list's elements are const; moving from it spares a
  // second copy.
  for (std::string line :
       {nearest_summary_line(name, result.nearest), repeated_colours_line(name, result.repeated)}) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace image
