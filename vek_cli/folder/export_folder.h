// The project folder vek export makes: which images stand for which entries, which files an
// export would write over, and the palette copied in beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek/survey.h"

namespace vek_cli {

/// For each entry, the lowest index stored at the same offset (its own when none is lower).
std::vector<std::uint16_t> lowest_sharing(const vek::Layout& layout);

/// The entries `listed`, with every entry that shares a place with one of them, in index order:
/// entries sharing a place have one image, so they are exported together.
std::vector<std::uint16_t> with_sharers(const std::vector<std::uint16_t>& listed,
                                        const std::vector<std::uint16_t>& lowest);

/// The name the palette file takes in the folder, by its kind: `palette.png` for an indexed
/// PNG, `palette.gpl` for a GIMP palette, `palette.pal` for the others; empty for grey. No
/// value, with `error` naming the file, when it cannot be read.
std::optional<std::string> palette_copy_name(const std::string& palette, std::string& error);

/// Whether the files at `a` and `b` hold the same bytes; false when either cannot be read.
bool same_contents(const std::string& a, const std::string& b);

/// Copies the file `from` to `to`, which is replaced at one stroke when whole. Gives the error,
/// naming the file, or nothing when it is copied.
std::string copy_file(const std::string& from, const std::string& to);

/// The first of `paths` that names something already; none when none does.
std::optional<std::string> first_existing(const std::vector<std::string>& paths);

}  // namespace vek_cli
