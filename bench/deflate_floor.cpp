// The floor an export to PNG is measured against: every entry of a VEK file decoded and its
// scanlines (a filter byte of 0, then the row) deflated as one zlib stream, as the PNG's image
// data would be, and nothing written.
//   deflate_floor FILE [zlib LEVEL [default|filtered|huffman|rle] | libdeflate LEVEL]
// zlib at level 1 by default; another level or strategy, or libdeflate, to compare the
// compressors alone. Prints the entries and the bytes the streams took.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vek/io/file.h"
#include "vek/row_cursor.h"
#include "vek/survey.h"

namespace {

// One compressor kept for the whole run: what each entry costs is the compression alone.
class Deflater {
 public:
  Deflater(bool use_libdeflate, int level, int strategy) : libdeflate_(use_libdeflate) {
    if (libdeflate_) {
      compressor_ = libdeflate_alloc_compressor(level);
    } else {
      deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, strategy);
    }
  }
  ~Deflater() {
    if (libdeflate_) {
      libdeflate_free_compressor(compressor_);
    } else {
      deflateEnd(&stream_);
    }
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return !libdeflate_ || compressor_ != nullptr; }

  // The bytes of the zlib stream of `data`; 0 when it failed.
  std::size_t compress(const std::vector<std::uint8_t>& data) {
    if (libdeflate_) {
      out_.resize(libdeflate_zlib_compress_bound(compressor_, data.size()));
      return libdeflate_zlib_compress(compressor_, data.data(), data.size(), out_.data(),
                                      out_.size());
    }
    out_.resize(deflateBound(&stream_, data.size()));
    deflateReset(&stream_);
    stream_.next_in = const_cast<Bytef*>(data.data());  // zlib's type; it only reads them
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return 0;
    return out_.size() - stream_.avail_out;
  }

 private:
  bool libdeflate_;
  libdeflate_compressor* compressor_ = nullptr;
  z_stream stream_{};
  std::vector<std::uint8_t> out_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2 || argc == 3 || argc > 5) {
    std::fprintf(stderr,
                 "usage: deflate_floor FILE [zlib LEVEL [default|filtered|huffman|rle] | "
                 "libdeflate LEVEL]\n");
    return 2;
  }
  const bool use_libdeflate = argc >= 4 && std::strcmp(argv[2], "libdeflate") == 0;
  const int level = argc >= 4 ? std::atoi(argv[3]) : 1;
  const std::string strategy_name = argc == 5 ? argv[4] : "default";
  const int strategy = strategy_name == "filtered"  ? Z_FILTERED
                       : strategy_name == "huffman" ? Z_HUFFMAN_ONLY
                       : strategy_name == "rle"     ? Z_RLE
                                                    : Z_DEFAULT_STRATEGY;
  vek::File file = vek::File::open_for_reading(argv[1]);
  const vek::LayoutRead read = file.is_open() ? vek::read_layout(file) : vek::LayoutRead{};
  if (read.status != vek::LayoutStatus::ok) {
    std::fprintf(stderr, "deflate_floor: %s: cannot read its layout\n", argv[1]);
    return 1;
  }
  const vek::Layout& layout = read.layout;
  const std::uint16_t width = layout.header.width;
  const std::uint32_t height = layout.header.height;
  Deflater deflater(use_libdeflate, level, strategy);
  if (!deflater.ready()) return 1;
  std::vector<std::uint8_t> scanlines((std::size_t{width} + 1) * height);
  std::uint64_t total = 0;
  for (std::uint16_t index = 0; index < layout.header.entry_count; ++index) {
    vek::RowCursor cursor(file, layout.file_size, width, layout.offsets[index]);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint8_t* line = scanlines.data() + (std::size_t{width} + 1) * y;
      line[0] = 0;
      if (cursor.next_row(line + 1) != vek::CursorStatus::row) {
        std::fprintf(stderr, "deflate_floor: entry %u: cannot decode\n", unsigned{index});
        return 1;
      }
    }
    const std::size_t size = deflater.compress(scanlines);
    if (size == 0) return 1;
    total += size;
  }
  std::printf("%u entries, %llu bytes deflated\n", unsigned{layout.header.entry_count},
              static_cast<unsigned long long>(total));
  return 0;
}
