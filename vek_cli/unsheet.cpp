// vek unsheet SHEET.png DIR: a sheet made by vek sheet, perhaps edited since, cut back into
// the folder vek export makes, which vek import puts back into the file and vek pack makes a
// new file of.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/import.h"
#include "image/png_text.h"
#include "image/writer.h"
#include "vek/io/file.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/overwrite.h"
#include "vek_cli/folder/export_folder.h"
#include "vek_cli/folder/manifest.h"
#include "vek_cli/sheet/sheet_grid.h"
#include "vek_cli/sheet/sheet_record.h"

namespace vek_cli {

namespace {

struct UnsheetOptions {
  std::string sheet;
  std::string dir;
  std::string layout;  // a file holding sheet --json's output; empty: the sheet's own record
  std::optional<std::string> palette;  // none: the sheet's own colours
  LookOptions look;                    // --opaque
  bool force = false;
};

constexpr char OWN_PALETTE[] = "palette.png";

std::string image_name(std::uint32_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "%05u.png", unsigned{index});
  return name;
}

// The pad bytes from their 12 hex digits; zeros when the layout gives none.
std::array<std::uint8_t, 6> pad_bytes(const std::string& hex) {
  std::array<std::uint8_t, 6> pad{};
  if (hex.size() != 12 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return pad;
  }
  for (std::size_t i = 0; i < pad.size(); ++i) {
    pad[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return pad;
}

// What the sheet records (the layout and the colours it was drawn with), wherever before IEND
// an editor left the chunk; none, with nothing said, when it records nothing.
std::optional<std::optional<std::string>> read_record(const UnsheetOptions& options) {
  std::string error;
  std::optional<std::string> recorded = image::png_text(options.sheet, SHEET_LAYOUT_KEYWORD, error);
  if (!error.empty()) {
    fail(error);
    return std::nullopt;
  }
  return recorded;
}

// The layout: --layout's file, else the one the sheet records.
std::optional<SheetGrid> read_layout(const UnsheetOptions& options,
                                     const std::optional<std::string>& recorded, std::string& pad) {
  std::string text;
  const std::string& source = options.layout.empty() ? options.sheet : options.layout;
  if (options.layout.empty()) {
    if (!recorded) {
      fail(options.sheet,
           "holds no layout (vek sheet records one); give the one sheet --json printed with "
           "--layout");
      return std::nullopt;
    }
    text = *recorded;
  } else {
    std::ifstream file(options.layout, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), {});
    if (!file.is_open() || file.bad()) {
      fail(options.layout, "cannot read: " + system_error());
      return std::nullopt;
    }
  }
  std::string error;
  const std::optional<SheetGrid> grid = parse_layout(text, pad, error);
  if (!grid) fail(source, error);
  return grid;
}

// The palette the entries' images carry, which the sheet's pixels are mapped to by colour.
struct SheetPalette {
  image::Palette colours;
  std::string copy;  // its file's name in the folder; empty for grey
};

// --palette's; else the colours the sheet was drawn with, as it records them (its PLTE may
// have been renumbered or cut down by an editor since); else its PLTE; else grey.
std::optional<SheetPalette> choose_palette(const UnsheetOptions& options,
                                           const std::optional<std::string>& recorded) {
  std::string error;
  if (options.palette) {
    const std::optional<image::Palette> given = image::load_palette(*options.palette, error);
    const std::optional<std::string> copy =
        given ? palette_copy_name(*options.palette, error) : std::nullopt;
    if (!given || !copy) {
      fail(error);
      return std::nullopt;
    }
    return SheetPalette{*given, *copy};
  }
  if (recorded) {
    if (std::optional<image::Palette> drawn = recorded_colours(*recorded, options.sheet)) {
      return SheetPalette{*drawn, OWN_PALETTE};
    }
  }
  if (const std::optional<image::Palette> own = image::load_palette(options.sheet, error)) {
    return SheetPalette{*own, OWN_PALETTE};
  }
  return SheetPalette{image::grey_palette(), ""};
}

// Writes `palette` as a 1 × 1 indexed PNG, whose PLTE is what a palette file holds.
std::string write_palette_png(const std::string& path, const image::WriteOptions& look) {
  std::string error;
  const std::unique_ptr<image::ImageWriter> out = image::start_image(path, 1, 1, look, error);
  if (!out) return error;
  const std::uint8_t pixel = 0;
  if (!out->write_row(&pixel) || !out->finish()) return out->error();
  return {};
}

// Cuts entry `index` out of the decoded sheet, one pixel of each scale × scale block.
std::string write_entry(vek::File& pixels, const SheetGrid& grid, std::uint32_t index,
                        const std::string& path, const image::WriteOptions& look) {
  const std::uint32_t width = grid.entry_width / grid.scale,
                      height = grid.entry_height / grid.scale;
  std::string error;
  const std::unique_ptr<image::ImageWriter> out =
      image::start_image(path, width, height, look, error);
  if (!out) return error;
  const std::uint64_t left = grid.entry_left(index % grid.columns);
  const std::uint64_t top = grid.entry_top(index / grid.columns);
  std::vector<std::uint8_t> span(grid.entry_width), row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint64_t at = (top + std::uint64_t{y} * grid.scale) * grid.sheet_width + left;
    if (pixels.read_at(span.data(), span.size(), at) != span.size()) {
      return "cannot read the decoded sheet back: " + system_error();
    }
    for (std::uint32_t x = 0; x < width; ++x) row[x] = span[std::size_t{x} * grid.scale];
    if (!out->write_row(row.data())) return out->error();
  }
  if (!out->finish()) return out->error();
  return {};
}

int run_unsheet(const UnsheetOptions& options) {
  const std::optional<std::optional<std::string>> recorded = read_record(options);
  if (!recorded) return EXIT_FAILED;
  std::string pad;
  const std::optional<SheetGrid> grid = read_layout(options, *recorded, pad);
  if (!grid) return EXIT_FAILED;
  const std::optional<SheetPalette> palette = choose_palette(options, *recorded);
  if (!palette) return EXIT_FAILED;

  // What the cut would write over: refused unless --force, as for export.
  std::vector<std::string> written;
  for (std::uint32_t i = 0; i < grid->entries; ++i)
    written.push_back(options.dir + "/" + image_name(i));
  if (!palette->copy.empty()) written.push_back(options.dir + "/" + palette->copy);
  written.push_back(options.dir + "/vek.json");
  const std::string refusal =
      overwrite_refusal(written, "unsheet writes images there", options.force);
  if (!refusal.empty()) return fail(refusal);

  // The whole sheet decoded to its indices in a scratch file: any PNG an editor saves (indexed,
  // grey, RGB by the palette, interlaced), with memory bounded whatever its size.
  vek::File pixels = vek::File::open_scratch();
  if (!pixels.is_open()) return fail("a scratch file", system_error());
  image::ImportOptions reading;
  reading.format = image::ImageFormat::png;
  reading.palette = palette->colours;
  const image::ImportResult decoded =
      image::import_image(options.sheet, reading, {grid->sheet_width, grid->sheet_height}, pixels);
  if (decoded.status == image::ImportStatus::wrong_size) {
    return fail(options.sheet,
                "is " + std::to_string(decoded.found.width) + " x " +
                    std::to_string(decoded.found.height) + " pixels; its layout makes it " +
                    std::to_string(grid->sheet_width) + " x " + std::to_string(grid->sheet_height));
  }
  if (decoded.status != image::ImportStatus::done) return fail(decoded.message);
  report_notes(image::import_notes(options.sheet, decoded));  // no entry: repeats go lowest

  std::error_code made;
  std::filesystem::create_directories(options.dir, made);
  if (made) return fail(options.dir, made.message());
  const image::WriteOptions look{image::ImageFormat::png, palette->colours, options.look.opaque};
  Manifest manifest;
  for (std::uint32_t i = 0; i < grid->entries; ++i) {
    const std::string error =
        write_entry(pixels, *grid, i, options.dir + "/" + image_name(i), look);
    if (!error.empty()) return fail(error);
    manifest.entries.push_back({true, image_name(i), {}, {}, {}});
  }
  if (palette->copy == OWN_PALETTE) {
    const std::string error = write_palette_png(options.dir + "/" + palette->copy, look);
    if (!error.empty()) return fail(error);
  } else if (!palette->copy.empty()) {
    const std::string error = copy_file(*options.palette, options.dir + "/" + palette->copy);
    if (!error.empty()) return fail(error);
  }
  manifest.width = static_cast<std::uint16_t>(grid->entry_width / grid->scale);
  manifest.height = static_cast<std::uint16_t>(grid->entry_height / grid->scale);
  manifest.pad = pad_bytes(pad);
  manifest.palette = palette->copy.empty() ? std::string("grey") : palette->copy;
  const std::string error = write_manifest(options.dir, manifest);
  if (!error.empty()) return fail(error);
  return EXIT_DONE;
}

}  // namespace

Command add_unsheet(CLI::App& vek) {
  auto options = std::make_shared<UnsheetOptions>();
  CLI::App* command = vek.add_subcommand(
      "unsheet", "Cut a sheet made by vek sheet back into a folder that vek import and pack read");
  command->add_option("SHEET", options->sheet, "The sheet, a PNG")->required();
  command->add_option("DIR", options->dir, "The folder to write the entries and vek.json into")
      ->required();
  command->add_option("--layout", options->layout,
                      "The layout vek sheet --json printed (default: the one the PNG records)");
  command->add_option(
      "--palette", options->palette,
      "The colours of the entries' images, which the sheet's pixels are mapped to by colour: "
      "grey, or a JASC-PAL, GIMP .gpl, raw 768-byte RGB or indexed PNG file (default: the "
      "colours the sheet was drawn with, which vek sheet records in it, else the sheet's own "
      "PLTE, else grey); a copy is kept in DIR");
  add_opaque_option(*command, options->look);
  command->add_flag("--force", options->force, "Write over files of the same names in DIR");
  return {command, [options] { return run_unsheet(*options); },
          [options] { return options->sheet; }};
}

}  // namespace vek_cli
