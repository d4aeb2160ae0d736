// Whole runs of grab_vek on arbitrary VEK files: the status and the RAW file are what the
// format says, and the VEK file is never changed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "grab_vek/grab_vek.h"
#include "support/vek_bytes.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two bytes choose the entry, mostly among those the file has; the rest is the VEK file.
  const vek::fuzz::Bytes file(data + 2, data + size);
  const unsigned count = file.size() >= 10 ? vek::fuzz::u16(file.data() + 8) : 0;
  const unsigned index = vek::fuzz::u16(data) % (count + 2);

  const std::string dir = vek::fuzz::scratch_dir();
  const std::string vek = dir + "/in.vek", raw = dir + "/out.raw";
  vek::fuzz::write_file(vek, file.data(), file.size());
  const int status = vek::fuzz::run_main(grab_vek, {"grab_vek", vek, std::to_string(index), raw});

  const vek::test::Extraction expected = vek::test::reference_extract(file, index);
  check(status == (expected.outcome == vek::test::Outcome::ok ? 0 : 1),
        "the status the format calls for");
  check(vek::fuzz::read_file(raw) == expected.raw, "the RAW bytes the format calls for");
  check(vek::fuzz::read_file(vek) == file, "the VEK file is only read");
  return 0;
}
