// The row codec round trip: any row of any width encodes canonically and decodes back to
// itself, reading exactly its record.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek/codec.h"

using vek::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes name the width; the row is the rest, repeated or cut to that width,
  // with runs of zeros where the input has a byte 0xEE (so margins can be long).
  const unsigned width = vek::fuzz::u16(data);
  vek::test::Bytes row;
  row.reserve(width);
  const std::size_t pattern = size - 2;
  for (std::size_t i = 0; row.size() < width; ++i) {
    const std::uint8_t b = pattern == 0 ? 0 : data[2 + i % pattern];
    if (b == 0xEE) {
      row.insert(row.end(), std::min<std::size_t>(width - row.size(), 1000), 0);
    } else {
      row.push_back(b);
    }
  }

  vek::File file = vek::test::memory_file();
  {
    vek::Writer out(file);
    const std::size_t record = vek::encode_row(row.data(), static_cast<std::uint16_t>(width), out);
    check(out.flush(), "write the record");
    check(record == file.size().value_or(0), "encode_row gives the size it wrote");
  }
  const vek::test::Bytes record = vek::test::contents(file);
  check(record == vek::test::reference_record(row), "the record is canonical");

  check(file.seek(0), "rewind");
  vek::File decoded = vek::test::memory_file();
  const vek::test::Bytes zeros(width, 0);
  vek::Reader in(file);
  vek::Writer out(decoded);
  check(vek::decode_row(in, out, static_cast<std::uint16_t>(width), zeros.data()) ==
            vek::DecodeStatus::appended,
        "the record decodes");
  check(out.flush(), "write the row");
  check(in.take(1) == nullptr && !in.failed(), "exactly the record is read");
  check(vek::test::contents(decoded) == row, "the row comes back");
  return 0;
}
