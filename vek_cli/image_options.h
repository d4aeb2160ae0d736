// The options that say how entries look as images: --palette and --opaque.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "image/palette.h"
#include "image/writer.h"

namespace vek_cli {

/// What the user chose for the look of the images.
struct LookOptions {
  std::string palette = "grey";
  bool opaque = false;
};

/// Adds --palette to a subcommand.
void add_palette_option(CLI::App& command, LookOptions& look);

/// Adds --opaque to a subcommand.
void add_opaque_option(CLI::App& command, LookOptions& look);

/// The image format named `png`, `pgm` or `raw` on the command line; no value for any other.
std::optional<image::ImageFormat> format_named(const std::string& name);

/// Loads the palette chosen, reporting why when it cannot be loaded.
std::optional<image::Palette> load_palette(const LookOptions& look);

}  // namespace vek_cli
