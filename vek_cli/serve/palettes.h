// The palettes the page may choose from.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vek_cli/serve/served_file.h"

namespace vek_cli::serve {

/// `given` (the --palette file, when one is named), `recorded` (the palette `vek export`
/// recorded in vek.json beside the VEK file, when there is one that loads), `beside` (the
/// palette rule's FILE.pal, .gpl or .png beside it, told on standard error when the page starts
/// with it) and `grey`, in that order. No value, with `error` naming the file, when the palette
/// given or the one beside cannot be loaded.
std::optional<std::vector<OfferedPalette>> offered_palettes(const std::string& vek_file,
                                                            const std::string& given,
                                                            std::string& error);

/// The palettes as the page reads them: id, name and 768 colour values.
nlohmann::json palettes_json(const std::vector<OfferedPalette>& palettes);

}  // namespace vek_cli::serve
