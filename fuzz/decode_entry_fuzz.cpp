// Decoding an entry from arbitrary bytes, as grab_vek does: whenever it succeeds, the image is
// exactly width × height bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "support/files.h"
#include "vek/extract.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes name the width and the height; the rest is the entry.
  const vek::VekHeader header{static_cast<std::uint16_t>(vek::fuzz::u16(data)),
                              static_cast<std::uint16_t>(vek::fuzz::u16(data + 2)), 1};
  vek::File vek = vek::test::memory_file(vek::test::Bytes(data + 4, data + size));
  vek::File raw = vek::test::memory_file();
  const vek::ExtractStatus status = vek::extract_entry(vek, vek::EntryPlace{}, raw, header);
  check(status != vek::ExtractStatus::read_failed && status != vek::ExtractStatus::write_failed,
        "a memory file never fails");
  const std::uint64_t written = raw.size().value_or(0);
  if (status == vek::ExtractStatus::done) {
    check(written == std::uint64_t{header.width} * header.height, "an image of the full size");
  } else {
    // A row whose lead fills it and whose run is refused still leaves its lead behind.
    check(written <= std::uint64_t{header.width} * header.height, "never more than the image");
  }
  return 0;
}
