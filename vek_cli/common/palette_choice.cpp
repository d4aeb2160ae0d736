#include "vek_cli/common/palette_choice.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "image/png_text.h"
#include "vek_cli/sheet/sheet_grid.h"

namespace vek_cli {

namespace {

// `vek_file` without its extension, in the same directory.
std::string stem_path(const std::string& vek_file) {
  const std::size_t slash = vek_file.find_last_of('/');
  const std::size_t dot = vek_file.find_last_of('.');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= name) return vek_file;  // none, or a name like .vek
  return vek_file.substr(0, dot);
}

// Whether `path` is a sheet vek sheet drew (of this very file, most likely: game.png for
// game.vek), which records its layout: its PLTE is no palette to draw the file with.
bool is_sheet(const std::string& path) {
  std::string error;
  return image::png_text(path, SHEET_LAYOUT_KEYWORD, error).has_value();
}

}  // namespace

std::optional<std::string> palette_beside(const std::string& vek_file) {
  const std::string stem = stem_path(vek_file);
  for (const char* extension : {".pal", ".gpl", ".png"}) {
    const std::string path = stem + extension;
    struct stat status {};
    if (path == vek_file || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      continue;
    }
    if (std::string_view(extension) == ".png" && is_sheet(path)) continue;
    return path;
  }
  return std::nullopt;
}

std::string recorded_in(const std::string& manifest) {
  return " (recorded in " + manifest + ")";
}

std::optional<PaletteChoice> choose_palette(const std::optional<std::string>& given,
                                            const std::optional<RecordedPalette>& recorded,
                                            const std::string& vek_file, std::string& error) {
  PaletteChoice choice;
  std::string from;  // where the palette came from, for messages about colours
  if (given) {
    choice.file = *given;
  } else if (recorded) {
    choice.file = recorded->file;
    from = recorded_in(recorded->manifest);
  } else if (const std::optional<std::string> beside = palette_beside(vek_file)) {
    choice.file = *beside;
    choice.beside = vek_file;
    from = " (beside " + vek_file + ")";
  } else {
    choice.file = "grey";
  }
  std::optional<image::Palette> palette = image::load_palette(choice.file, error);
  if (!palette) {
    error += from;
    return std::nullopt;
  }
  choice.palette = std::move(*palette);
  choice.palette.name += from;
  return choice;
}

void tell_palette(const PaletteChoice& choice, bool quiet) {
  if (quiet || choice.beside.empty()) return;
  std::fprintf(stderr, "vek: drawn with %s (beside %s)\n", choice.file.c_str(),
               choice.beside.c_str());
}

}  // namespace vek_cli
