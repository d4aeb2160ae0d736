#include "vek/extract.h"

#include "vek/codec.h"
#include "vek/stream.h"

namespace vek {

ExtractStatus extract_entry(File& vek, File& raw, const VekHeader& header,
                            const std::uint8_t* zeros) {
  Reader records(vek);
  Writer rows(raw);
  DecodeStatus status = DecodeStatus::appended;
  for (std::uint16_t row = 0; row < header.height && !rows.failed(); ++row) {
    status = decode_row(records, rows, header.width, zeros);
    if (status != DecodeStatus::appended) break;
  }
  const bool written = rows.flush();
  if (status == DecodeStatus::bad_format) return ExtractStatus::bad_format;
  if (status == DecodeStatus::read_failed) return ExtractStatus::read_failed;
  return written ? ExtractStatus::done : ExtractStatus::write_failed;
}

}  // namespace vek
