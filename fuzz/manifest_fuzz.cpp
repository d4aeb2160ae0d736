// Reading a project folder's vek.json from arbitrary bytes: a manifest or a message, never a
// crash, a leak, or memory beyond the bound of what it keeps; a manifest read is written back
// and reads back as it was.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vek/format.h"
#include "vek_cli/folder/manifest.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<vek_cli::Manifest> manifest = vek_cli::parse_manifest(text, error);
  // The same bytes as a file, read as import and pack read them.
  const std::string dir = vek::fuzz::scratch_dir() + "/manifest";
  static const bool made = [&] {
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);
    return !failed;
  }();
  check(made, "the scratch folder is made");
  vek::fuzz::write_file(dir + "/vek.json", data, size);
  std::string file_error;
  const std::optional<vek_cli::Manifest> read =
      vek_cli::read_manifest(dir + "/vek.json", file_error);
  check(read.has_value() == manifest.has_value() && file_error == error,
        "the file reads as its text parses");
  std::string palette_error;
  const std::optional<std::string> palette = vek_cli::recorded_palette(dir, palette_error);
  check(!palette || palette_error.empty(), "a palette or a reason, never both");
  if (manifest && !palette && palette_error.empty()) {
    check(!manifest->palette_recorded, "neither only when the manifest names no palette");
  }
  if (!manifest) {
    check(!error.empty(), "a refusal says what is wrong");
    return 0;
  }
  check(manifest->entries.size() <= vek::MAX_ENTRIES, "no more entries than a file holds");
  check(write_manifest(dir, *manifest).empty(), "a manifest read is written back");
  const std::optional<vek_cli::Manifest> again = vek_cli::read_manifest(dir + "/vek.json", error);
  check(again && again->width == manifest->width && again->height == manifest->height &&
            again->pad == manifest->pad && again->palette == manifest->palette &&
            again->entries == manifest->entries,
        "and reads back as it was");
  return 0;
}
