/*
 * Declares the command-line options for drawing entries and for reading images back, and turns
 * what the user gave into a palette or a set of import options. Both directions leave the order of
 * palette sources to choose_palette and differ in what they pass it: drawing offers no recorded
 * palette, reading one image may offer its folder's. Palette failures are printed here, so a
 * caller that gets no value has only to stop.
 */
#include "vek_cli/common/image_options.h"

#include <cstdio>

#include "vek_cli/common/diagnostics.h"
#include "vek_cli/folder/manifest.h"

namespace vek_cli {

void add_palette_option(CLI::App& command, LookOptions& look) {
  command.add_option("--palette", look.palette,
                     "The colours: grey, or a JASC-PAL, GIMP .gpl, raw 768-byte RGB or indexed "
                     "PNG file (default: FILE's name with .pal, .gpl or .png beside it, "
                     "game.pal for game.vek, else grey)");
}

void add_opaque_option(CLI::App& command, LookOptions& look) {
  command.add_flag("--opaque", look.opaque, "Draw index 0 (blank) in its colour, not transparent");
}

// An option left out arrives as an empty name and gives no value too, which leaves the import's
// format unset.
std::optional<image::ImageFormat> format_named(const std::string& name) {
  if (name == "png") return image::ImageFormat::png;
  if (name == "pgm") return image::ImageFormat::pgm;
  if (name == "raw") return image::ImageFormat::raw;
  return std::nullopt;
}

std::optional<PaletteChoice> choose_look_palette(const LookOptions& look,
                                                 const std::string& vek_file) {
  std::string error;
  // No recorded palette is passed, so a manifest plays no part in drawing: the choice is
  // --palette, then a file beside the VEK file, then grey.
  std::optional<PaletteChoice> choice = choose_palette(look.palette, std::nullopt, vek_file, error);
  if (!choice) fail(error);
  return choice;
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
                     "vek.json of the pictures' folder, else the VEK file's name with .pal, "
                     ".gpl or .png beside it, game.pal for game.vek, else grey)");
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

}  // namespace

std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const std::string& folder,
                                                   const std::string& subject,
                                                   const std::string& vek_file) {
  std::optional<RecordedPalette> recorded;
  // The manifest is read only when its palette could be used, so an unreadable one does not stop a
  // user who gave --palette.
  if (!read.palette) {
    std::string error;
    const std::optional<std::string> file = recorded_palette(folder, error);
    // No value has two meanings, told apart by the error text: empty means there is no recorded
    // palette and the search goes on, anything else ends the import.
    if (!error.empty()) {
      fail(subject, "cannot take the palette from " + error);
      return std::nullopt;
    }
    // The manifest's path goes along so that messages about colours can say where the palette was
    // recorded.
    if (file) recorded = RecordedPalette{*file, folder + "/vek.json"};
  }
  std::string error;
  std::optional<PaletteChoice> choice = choose_palette(read.palette, recorded, vek_file, error);
  if (!choice) {
    fail(error);
    return std::nullopt;
  }
  // Grey named in a colour's refusal says why it is grey when the user did not ask for it.
  if (!read.palette && !recorded && choice->beside.empty())
    choice->palette.name += NOTHING_RECORDED;
  return options_with(read, std::move(choice->palette));
}

std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const image::Palette& folder_palette) {
  if (read.palette) {
    std::string error;
    // The empty file name is never looked at: choose_palette takes a given palette before it tries
    // the other sources.
    std::optional<PaletteChoice> given = choose_palette(read.palette, std::nullopt, "", error);
    if (!given) {
      fail(error);
      return std::nullopt;
    }
    return options_with(read, std::move(given->palette));
  }
  // The folder's palette is copied into the options, so the caller can use the same one for the
  // next image.
  return options_with(read, folder_palette);
}

void report_notes(const std::vector<std::string>& notes) {
  for (const std::string& line : notes) std::fprintf(stderr, "vek: %s\n", line.c_str());
}

}  // namespace vek_cli
