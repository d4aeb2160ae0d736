// Whole runs of poke_vek on arbitrary VEK and RAW files: a refused patch changes nothing, and a
// patch changes only the bytes of the entry's new encoding, inside its room.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "poke_vek/poke_vek.h"
#include "support/vek_bytes.h"

using vek::fuzz::Bytes;
using vek::fuzz::check;
using vek::fuzz::u16;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Two bytes choose the entry, two give the VEK file's length; the RAW file is the rest.
  const std::size_t vek_size = std::min<std::size_t>(u16(data + 2), size - 4);
  const Bytes file(data + 4, data + 4 + vek_size);
  const Bytes image(data + 4 + vek_size, data + size);
  const unsigned count = file.size() >= 10 ? u16(&file[8]) : 0;
  const unsigned index = u16(data) % (count + 2);
  // The stated dimensions are the header's: otherwise nearly every run ends at that check.
  const std::string width = file.size() >= 6 ? std::to_string(u16(&file[4])) : "0";
  const std::string height = file.size() >= 8 ? std::to_string(u16(&file[6])) : "0";

  const std::string dir = vek::fuzz::scratch_dir();
  const std::string vek = dir + "/in.vek", raw = dir + "/in.raw";
  vek::fuzz::write_file(vek, file.data(), file.size());
  vek::fuzz::write_file(raw, image.data(), image.size());
  const int status =
      vek::fuzz::run_main(poke_vek, {"poke_vek", vek, std::to_string(index), raw, width, height});

  const vek::test::Patch expected =
      vek::test::reference_patch(file, index, image, std::stoul(width), std::stoul(height));
  check(status == (expected.outcome == vek::test::Outcome::ok ? 0 : 1),
        "the status the format calls for");
  check(vek::fuzz::read_file(vek) == expected.file, "only the entry's bytes change");
  return 0;
}
