// Reading a palette from arbitrary bytes: a palette or a message naming the file, never a
// crash or a leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "image/palette.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = "fuzz.pal";
  std::string error;
  const std::optional<image::Palette> palette =
      image::parse_palette(std::span(data, size), name, error);
  if (palette) {
    check(palette->name == name, "a palette keeps the name it was given");
  } else {
    check(error.starts_with(name + ": ") && error.size() > name.size() + 2,
          "a refusal names the file and says what is wrong");
  }
  return 0;
}
