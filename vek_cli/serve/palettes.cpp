#include "vek_cli/serve/palettes.h"

#include <fstream>

#include "vek/io/file.h"
#include "vek_cli/common/palette_choice.h"

namespace vek_cli::serve {

namespace {

// The palette named in vek.json beside the file, when it names one other than grey that
// loads; a path in it is taken from where vek.json is, then as it stands.
std::optional<image::Palette> recorded_palette(const std::string& vek_file) {
  const std::string directory = vek::directory_of(vek_file);
  std::ifstream in(directory + "/vek.json");
  if (!in) return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // fails the next test. `contains` must come before `[]`, because reading a missing key of a
  // const object is undefined.
  const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("palette") || !manifest["palette"].is_string()) {
    return std::nullopt;
  }
  const std::string name = manifest["palette"];
  if (name.empty() || name == "grey") return std::nullopt;
  std::string error;
  if (name.front() != '/') {
    if (std::optional<image::Palette> beside = image::load_palette(directory + "/" + name, error)) {
      return beside;
    }
  }
  // `error` is local and dropped, so a recorded palette that has gone missing does not stop the
  // others from being offered.
  return image::load_palette(name, error);
}

}  // namespace

std::optional<std::vector<OfferedPalette>> offered_palettes(const std::string& vek_file,
                                                            const std::string& given,
                                                            std::string& error) {
  std::vector<OfferedPalette> offered;
  if (!given.empty() && given != "grey") {
    std::optional<image::Palette> palette = image::load_palette(given, error);
    if (!palette) return std::nullopt;
    offered.push_back({"given", std::move(*palette)});
  }
  if (std::optional<image::Palette> recorded = recorded_palette(vek_file)) {
    offered.push_back({"recorded", std::move(*recorded)});
  }
  // The palette rule's file beside the VEK file, which the page starts with when it is first.
  if (palette_beside(vek_file)) {
    std::optional<PaletteChoice> beside =
        choose_palette(std::nullopt, std::nullopt, vek_file, error);
    if (!beside) return std::nullopt;
    if (offered.empty()) tell_palette(*beside, false);
    offered.push_back({"beside", std::move(beside->palette)});
  }
  offered.push_back({"grey", image::grey_palette()});
  return offered;
}

nlohmann::json palettes_json(const std::vector<OfferedPalette>& palettes) {
  nlohmann::json list = nlohmann::json::array();
  for (const OfferedPalette& offered : palettes) {
    // The values lie flat, so colour k starts at 3k: colour 2 is at 6, 7 and 8.
    nlohmann::json rgb = nlohmann::json::array();
    for (const image::Colour& colour : offered.palette.colours) {
      rgb.push_back(colour.red);
      rgb.push_back(colour.green);
      rgb.push_back(colour.blue);
    }
    list.push_back({{"id", offered.id}, {"name", offered.palette.name}, {"rgb", std::move(rgb)}});
  }
  return list;
}

}  // namespace vek_cli::serve
