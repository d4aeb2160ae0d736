// The options that say how entries look as images (--palette and --opaque), and how images
// are read back (--format, --palette and --nearest).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image/import.h"
#include "image/palette.h"
#include "image/writer.h"
#include "vek_cli/common/palette_choice.h"

namespace vek_cli {

/// What the user chose for the look of the images.
struct LookOptions {
  std::optional<std::string> palette;  ///< none: the palette rule decides
  bool opaque = false;
};

/// Adds --palette to a subcommand that draws a VEK file's entries.
void add_palette_option(CLI::App& command, LookOptions& look);

/// Adds --opaque to a subcommand.
void add_opaque_option(CLI::App& command, LookOptions& look);

/// The image format named `png`, `pgm` or `raw` on the command line; no value for any other.
std::optional<image::ImageFormat> format_named(const std::string& name);

/// The palette to draw the entries of `vek_file` with: --palette, else the one beside the
/// file (palette_choice.h), else grey; reports why when it cannot be loaded.
std::optional<PaletteChoice> choose_look_palette(const LookOptions& look,
                                                 const std::string& vek_file);

/// What the user chose for reading images back into entries.
struct ReadOptions {
  std::string format_name;             ///< empty: the image's first bytes decide
  std::optional<std::string> palette;  ///< none: the folder's vek.json decides, else grey
  bool nearest = false;
};

/// Adds --format, --palette and --nearest to a subcommand that reads images.
void add_read_options(CLI::App& command, ReadOptions& read);

/// How to import the image `subject` into `vek_file` by the palette rule (palette_choice.h):
/// --palette when given, else the one recorded in `folder`/vek.json (the folder that holds
/// the image), else the one beside `vek_file`, else grey, named in messages with where it
/// came from. Reports why when the palette cannot be loaded or a vek.json cannot be read.
std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const std::string& folder,
                                                   const std::string& subject,
                                                   const std::string& vek_file);

/// How to import the images of a folder whose palette by the rule, without --palette, is
/// `folder_palette` (open_folder's, already loaded and named): --palette when given, else that.
std::optional<image::ImportOptions> import_options(const ReadOptions& read,
                                                   const image::Palette& folder_palette);

/// Prints the lines image::import_notes() gave on standard error, each after `vek: `.
void report_notes(const std::vector<std::string>& notes);

}  // namespace vek_cli
