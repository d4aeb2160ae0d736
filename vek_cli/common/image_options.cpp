#include "vek_cli/common/image_options.h"

#include <cstdio>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/folder/manifest.h"

namespace vek_cli {

void add_palette_option(CLI::App& command, LookOptions& look) {
  command.add_option("--palette", look.palette,
                     "The colours: grey (the default), or a JASC-PAL, GIMP .gpl, raw 768-byte "
                     "RGB or indexed PNG file");
}

void add_opaque_option(CLI::App& command, LookOptions& look) {
  command.add_flag("--opaque", look.opaque, "Draw index 0 (blank) in its colour, not transparent");
}

std::optional<image::ImageFormat> format_named(const std::string& name) {
  if (name == "png") return image::ImageFormat::png;
  if (name == "pgm") return image::ImageFormat::pgm;
  if (name == "raw") return image::ImageFormat::raw;
  return std::nullopt;
}

std::optional<image::Palette> load_palette(const LookOptions& look) {
  std::string error;
  std::optional<image::Palette> palette = image::load_palette(look.palette, error);
  if (!palette) fail(error);
  return palette;
}

void add_read_options(CLI::App& command, ReadOptions& read) {
  command
      .add_option("--format", read.format_name,
                  "png, pgm or raw: the images' kind; raw is needed for RAW bytes in a file "
                  "whose name does not end in .raw")
      ->check(CLI::IsMember({"png", "pgm", "raw"}));
  command.add_option("--palette", read.palette,
                     "The colours a PNG's pixels are looked up in: grey, or a JASC-PAL, GIMP "
                     ".gpl, raw 768-byte RGB or indexed PNG file (default: the palette in the "
                     "folder's vek.json, else grey)");
  command.add_flag("--nearest", read.nearest,
                   "Map a colour not in the palette to the nearest palette colour (CIELAB), "
                   "and alpha below 128 to blank");
}

namespace {

// The options for reading with `palette`, which the user named or a manifest recorded.
image::ImportOptions options_with(const ReadOptions& read, image::Palette palette) {
  image::ImportOptions options;
  options.format = format_named(read.format_name);
  options.palette = std::move(palette);
  options.nearest = read.nearest;
  return options;
}

// The palette --palette names, reporting why when it cannot be loaded.
std::optional<image::Palette> palette_named(const std::string& name, const std::string& from) {
  std::string error;
  std::optional<image::Palette> palette = image::load_palette(name, error);
  if (!palette) {
    fail(error + from);
    return std::nullopt;
  }
  palette->name += from;
  return palette;
}

// Where the grey palette comes from when nothing named one.
constexpr char NOTHING_RECORDED[] = " (no palette given, none recorded beside the picture)";

std::string recorded_in(const std::string& manifest_path) {
  return " (recorded in " + manifest_path + ")";
}

}  // namespace

std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const std::string& folder,
                                                   const std::string& subject) {
  std::string name = read.palette.value_or("grey");
  std::string from;  // where the palette's name came from, for messages about colours
  if (!read.palette) {
    std::string error;
    const std::optional<std::string> recorded = recorded_palette(folder, error);
    if (!error.empty()) {
      fail(subject, "cannot take the palette from " + error);
      return std::nullopt;
    }
    // Grey named in a colour's refusal says why it is grey when the user did not ask for it.
    from = recorded ? recorded_in(folder + "/vek.json") : NOTHING_RECORDED;
    if (recorded) name = *recorded;
  }
  std::optional<image::Palette> palette = palette_named(name, from);
  if (!palette) return std::nullopt;
  return options_with(read, std::move(*palette));
}

std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const image::Palette& recorded,
                                                   const std::string& manifest_path) {
  if (read.palette) {
    std::optional<image::Palette> palette = palette_named(*read.palette, "");
    if (!palette) return std::nullopt;
    return options_with(read, std::move(*palette));
  }
  image::Palette palette = recorded;
  palette.name += recorded_in(manifest_path);
  return options_with(read, std::move(palette));
}

void report_notes(const std::vector<std::string>& notes) {
  for (const std::string& line : notes) std::fprintf(stderr, "vek: %s\n", line.c_str());
}

}  // namespace vek_cli
