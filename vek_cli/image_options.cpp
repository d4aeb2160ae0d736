/*
 * Binds the look options to a CLI11 command and turns text into an image format or a palette.
 * CLI11 writes into `look` while parsing, so it must outlive the parse.
 */
#include "vek_cli/image_options.h"

#include "vek_cli/diagnostics.h"

namespace vek_cli {

void add_palette_option(CLI::App& command, LookOptions& look) {
  command.add_option("--palette", look.palette,
                     "The colours: grey (the default), or a JASC-PAL, GIMP .gpl, raw 768-byte "
                     "RGB or indexed PNG file");
}

void add_opaque_option(CLI::App& command, LookOptions& look) {
  command.add_flag("--opaque", look.opaque, "Draw index 0 (blank) in its colour, not transparent");
}

// Matches exactly, so "PNG" gives no value.
std::optional<image::ImageFormat> format_named(const std::string& name) {
  if (name == "png") return image::ImageFormat::png;
  if (name == "pgm") return image::ImageFormat::pgm;
  if (name == "raw") return image::ImageFormat::raw;
  return std::nullopt;
}

std::optional<image::Palette> load_palette(const LookOptions& look) {
  std::string error;
  std::optional<image::Palette> palette = image::load_palette(look.palette, error);
  // Reported here, so a caller need only stop on an empty result.
  if (!palette) fail(error);
  return palette;
}

}  // namespace vek_cli
