// Writes the benchmark's inputs: sprite-like images as RAW files and VEK files holding them.
//   make_bench_files DIR NAME WIDTH HEIGHT [ENTRIES]
// makes DIR/NAME.raw, one image, and DIR/NAME.vek, ENTRIES entries (default 2) stored one
// after the other: entry 0 holds that image and each other entry another, so that entry 0's
// room is exactly its encoding. DIR/NAME-a.raw and DIR/NAME-b.raw are two more images of the
// same encoded length as entry 0, every visible byte changed, for patches that write bytes
// other than those stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vek/codec.h"
#include "vek/format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Blank margins of random width up to a quarter of the row on each side, busy bytes between,
// about one in eight of them zero.
Bytes sprite(unsigned width, unsigned height, unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(std::size_t{width} * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    const unsigned left = random() % (width / 4 + 1), right = random() % (width / 4 + 1);
    std::uint8_t* row = image.data() + std::size_t{y} * width;
    for (unsigned x = left; x + right < width; ++x) {
      const std::uint32_t r = random();
      row[x] = r % 8 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8 | 1);
    }
  }
  return image;
}

void append_encoding(Bytes& out, const Bytes& image, unsigned width, unsigned height) {
  for (unsigned y = 0; y < height; ++y) {
    const vek::RowRecord record =
        vek::encode_row(image.data() + std::size_t{y} * width, static_cast<std::uint16_t>(width));
    std::uint8_t fields[4];
    out.insert(out.end(), fields, fields + vek::store_fields(record, fields));
    if (record.lead != vek::EMPTY_ROW_MARKER) {
      out.insert(out.end(), record.run_bytes, record.run_bytes + record.run_length);
    }
  }
}

bool write(const std::string& path, const Bytes& data) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool ok = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
  return file && std::fclose(file) == 0 && ok;
}

// The image with every non-zero byte replaced by the next non-zero value: the zeros, and so
// every record's shape, stay where they were.
Bytes shifted(Bytes image) {
  for (std::uint8_t& byte : image) {
    if (byte != 0) byte = static_cast<std::uint8_t>(byte % 255 + 1);
  }
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: make_bench_files DIR NAME WIDTH HEIGHT [ENTRIES]\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/" + argv[2];
  const unsigned width = static_cast<unsigned>(std::atoi(argv[3]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[4]));
  const unsigned entries = argc == 6 ? static_cast<unsigned>(std::atoi(argv[5])) : 2;
  const Bytes image = sprite(width, height, 1);

  Bytes vek = {'V', 'E', 'K', '1'};
  vek.resize(12 + std::size_t{entries} * 4, 0);
  vek::store_u16(&vek[4], static_cast<std::uint16_t>(width));
  vek::store_u16(&vek[6], static_cast<std::uint16_t>(height));
  vek::store_u16(&vek[8], static_cast<std::uint16_t>(entries));
  const auto set_slot = [&vek](unsigned i) {
    const std::uint32_t offset = static_cast<std::uint32_t>(vek.size());
    for (unsigned b = 0; b < 4; ++b)
      vek[12 + 4 * i + b] = static_cast<std::uint8_t>(offset >> 8 * b);
  };
  for (unsigned i = 0; i < entries; ++i) {
    set_slot(i);
    append_encoding(vek, i == 0 ? image : sprite(width, height, i + 1), width, height);
  }

  const Bytes other = shifted(image);
  if (!write(base + ".raw", image) || !write(base + ".vek", vek) ||
      !write(base + "-a.raw", other) || !write(base + "-b.raw", shifted(other))) {
    std::fprintf(stderr, "make_bench_files: cannot write %s\n", base.c_str());
    return 1;
  }
  return 0;
}
