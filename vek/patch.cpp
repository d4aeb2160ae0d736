#include "vek/patch.h"

#include <algorithm>

#include "vek/codec.h"
#include "vek/stream.h"

namespace vek {

namespace {

EncodeStatus cut_short(const Reader& raw) {
  return raw.failed() ? EncodeStatus::read_failed : EncodeStatus::short_image;
}

}  // namespace

EncodeStatus make_rereadable(File& raw, std::uint64_t size) {
  if (raw.is_regular()) return EncodeStatus::done;
  File copy = File::open_scratch();
  if (!copy.is_open()) return EncodeStatus::read_failed;
  Reader in(raw);
  Writer out(copy);
  while (size > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, STREAM_WINDOW));
    const std::uint8_t* bytes = in.take(part);
    if (bytes == nullptr) {
      if (in.failed()) return EncodeStatus::read_failed;
      break;  // a short image: the size check that follows reports it
    }
    out.append(bytes, part);
    size -= part;
  }
  if (!out.flush() || !copy.seek(0)) return EncodeStatus::read_failed;
  raw = std::move(copy);
  return EncodeStatus::done;
}

EncodeStatus measure_encoding(File& raw, const RawImage& image, std::uint64_t& length) {
  Reader rows(raw);
  length = 0;
  for (std::uint16_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = rows.take(image.width);
    if (row == nullptr) return cut_short(rows);
    length += record_size(canonical_record(row, image.width));
  }
  return EncodeStatus::done;
}

EncodeStatus encode_entry(File& raw, File& vek, const RawImage& image) {
  Reader rows(raw);
  Writer records(vek);
  for (std::uint16_t y = 0; y < image.height && !records.failed(); ++y) {
    const std::uint8_t* row = rows.take(image.width);
    if (row == nullptr) return cut_short(rows);
    encode_row(row, image.width, records);
  }
  return records.flush() ? EncodeStatus::done : EncodeStatus::write_failed;
}

}  // namespace vek
