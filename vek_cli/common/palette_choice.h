// The one palette rule of every command: --palette, else the palette a vek.json records (the
// one beside the picture for put, the folder's for import and pack), else the palette file
// named after the VEK file beside it (game.vek: game.pal, game.gpl or game.png), else grey.
#pragma once

#include <optional>
#include <string>

#include "image/palette.h"

namespace vek_cli {

/// A palette chosen by the rule, and where it came from.
struct PaletteChoice {
  image::Palette palette;  ///< named in messages with where it came from, when not given
  std::string file;        ///< the palette file it was loaded from, or "grey"
  std::string beside;      ///< the VEK file it was found beside; empty for any other source
};

/// The palette file beside `vek_file` that its stem names, the first of `.pal`, `.gpl` and
/// `.png` that is a regular file (a `.png` that vek sheet drew is a sheet, not a palette); none
/// when there is none.
std::optional<std::string> palette_beside(const std::string& vek_file);

/// The palette a vek.json records.
struct RecordedPalette {
  std::string file;      ///< its path, or "grey"
  std::string manifest;  ///< the vek.json's path
};

/// How grey is named in a colour's refusal when nothing named a palette, to say why it is grey.
inline constexpr char NOTHING_RECORDED[] = " (no palette given, none recorded beside the picture)";

/// How a palette a vek.json records is named in messages after its file: ` (recorded in
/// MANIFEST)`.
std::string recorded_in(const std::string& manifest);

/// The palette of the rule for a command on `vek_file`: `given` (--palette) when set, else
/// `recorded` (none when there is no vek.json to ask), else the one beside `vek_file`, else
/// grey. One not given is named in messages with where it came from (`game.pal (beside
/// game.vek)`, `d/palette.pal (recorded in d/vek.json)`). No value, with `error` saying why
/// (naming the file), when the palette chosen cannot be loaded.
std::optional<PaletteChoice> choose_palette(const std::optional<std::string>& given,
                                            const std::optional<RecordedPalette>& recorded,
                                            const std::string& vek_file, std::string& error);

/// Tells, once on standard error, the palette a command draws with when it was found beside
/// the VEK file (`vek: drawn with game.pal (beside game.vek)`); nothing with `quiet`.
void tell_palette(const PaletteChoice& choice, bool quiet);

}  // namespace vek_cli
