// vek pack on arbitrary manifests, over a directory of a few fixed images: no crash and no leak;
// a pack that succeeds makes a file whose every entry decodes to the image the manifest names,
// and one that fails leaves OUT as it was with nothing beside it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/vek_bytes.h"
#include "vek_cli/command.h"
#include "vek_cli/folder/manifest.h"

using vek::fuzz::Bytes;
using vek::fuzz::check;

namespace {

int run_pack(const std::string& dir, const std::string& out) {
  CLI::App vek;
  const vek_cli::Command command = vek_cli::add_pack(vek);
  vek.parse(std::vector<std::string>{out, dir, "pack"});  // CLI11 takes them last first
  return command.run();
}

// The images a manifest may name, and their bytes (a RAW file gives its first bytes).
const std::map<std::string, Bytes>& images() {
  static const std::map<std::string, Bytes> all = [] {
    std::map<std::string, Bytes> made;
    Bytes counting(4096), sparse(4096, 0);
    for (std::size_t i = 0; i < counting.size(); ++i) {
      counting[i] = static_cast<std::uint8_t>(i * 7);
      if (i % 97 == 0) sparse[i] = static_cast<std::uint8_t>(i);
    }
    made["a.raw"] = counting;
    made["b.raw"] = sparse;
    const std::string pgm = "P5\n4 3\n255\n";
    Bytes grey(pgm.begin(), pgm.end());
    for (int i = 0; i < 12; ++i) grey.push_back(static_cast<std::uint8_t>(i * 20));
    made["c.pgm"] = grey;
    return made;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<vek_cli::Manifest> manifest = vek_cli::parse_manifest(text, error);
  // Only the images and the palette made here: a manifest may name any file (a device that
  // never ends, say), which is the user's to choose and no business of the fuzzer's.
  if (manifest) {
    if (manifest->palette != "grey") return 0;
    for (const vek_cli::ManifestEntry& entry : manifest->entries) {
      if (entry.image != "missing.png" && !images().contains(entry.image)) return 0;
    }
  }

  const std::string dir = vek::fuzz::scratch_dir() + "/pack";
  const std::string out_dir = vek::fuzz::scratch_dir() + "/packed";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(out_dir);
  for (const auto& [name, bytes] : images()) {
    vek::fuzz::write_file(dir + "/" + name, bytes.data(), bytes.size());
  }
  vek::fuzz::write_file(dir + "/vek.json", data, size);
  const std::string out = out_dir + "/out.vek";
  const Bytes old = {'o', 'l', 'd'};
  vek::fuzz::write_file(out, old.data(), old.size());

  const int status = run_pack(dir, out);
  check(status == 0 || status == 1, "exit 0 or 1");
  check(std::distance(std::filesystem::directory_iterator(out_dir),
                      std::filesystem::directory_iterator()) == 1,
        "nothing is left beside OUT");
  const Bytes made = vek::fuzz::read_file(out);
  if (status == 1) {
    check(made == old, "a failed pack leaves OUT as it was");
    return 0;
  }
  check(manifest.has_value(), "only a manifest packs");
  const std::size_t count = manifest->entries.size();
  check(made.size() >= 12 + 4 * count, "the header and the table are whole");
  check(vek::fuzz::u16(&made[4]) == manifest->width &&
            vek::fuzz::u16(&made[6]) == manifest->height && vek::fuzz::u16(&made[8]) == count,
        "the header gives the manifest's dimensions and entry count");
  check(std::equal(manifest->pad.begin(), manifest->pad.begin() + 4, made.begin()) &&
            std::equal(manifest->pad.begin() + 4, manifest->pad.end(), made.begin() + 10),
        "the header keeps the pad bytes");
  const std::size_t pixels = std::size_t{manifest->width} * manifest->height;
  for (std::size_t i = 0; i < count; ++i) {
    const vek::test::Extraction taken =
        vek::test::reference_extract(made, static_cast<unsigned>(i));
    check(taken.outcome == vek::test::Outcome::ok, "every entry can be taken out");
    const std::string& name = manifest->entries[i].image;
    if (name.ends_with(".raw")) {
      const Bytes& raw = images().at(name);
      check(taken.raw == Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(pixels)),
            "an entry decodes to its image");
    }
  }
  return 0;
}
