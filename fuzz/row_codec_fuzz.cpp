// The row codec round trip: any row of any width encodes canonically and decodes back to
// itself, reading exactly its record.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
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

  const vek::RowRecord encoded = vek::encode_row(row.data(), static_cast<std::uint16_t>(width));
  std::uint8_t fields[4];
  vek::test::Bytes record(fields, fields + vek::store_fields(encoded, fields));
  if (encoded.lead != vek::EMPTY_ROW_MARKER) {
    record.insert(record.end(), encoded.run_bytes, encoded.run_bytes + encoded.run_length);
  }
  check(record.size() == vek::record_size(encoded), "record_size is the stored size");
  check(record == vek::test::reference_record(row), "the record is canonical");

  // Decoded from a buffer holding just the record: it must take exactly that many bytes.
  const vek::RowDecode decoded =
      vek::decode_row(record.data(), record.size(), static_cast<std::uint16_t>(width));
  check(decoded.status == vek::DecodeStatus::row, "the record decodes");
  check(decoded.size == record.size(), "exactly the record is read");
  vek::test::Bytes back;
  if (decoded.record.lead != vek::EMPTY_ROW_MARKER) {
    back.assign(decoded.record.lead, 0);
    back.insert(back.end(), decoded.record.run_bytes,
                decoded.record.run_bytes + decoded.record.run_length);
  }
  back.insert(back.end(), vek::tail_length(decoded.record, static_cast<std::uint16_t>(width)), 0);
  check(back == row, "the row comes back");
  return 0;
}
