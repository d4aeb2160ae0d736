// Google Benchmark of the image layer: writing a 320 × 200 sprite as an indexed PNG, a PGM and
// RAW bytes, in one thread and in several at once (each writer its own file), and importing
// the PNG back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/import.h"
#include "image/writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 200;

// Blank margins of random width up to a quarter of the row on each side, busy bytes between,
// about one in eight of them zero: as bench/make_bench_files makes them.
Bytes sprite(unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(std::size_t{WIDTH} * HEIGHT, 0);
  for (unsigned y = 0; y < HEIGHT; ++y) {
    const unsigned left = random() % (WIDTH / 4 + 1), right = random() % (WIDTH / 4 + 1);
    for (unsigned x = left; x + right < WIDTH; ++x) {
      const std::uint32_t r = random();
      image[std::size_t{y} * WIDTH + x] = r % 8 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8 | 1);
    }
  }
  return image;
}

// Pixel art: a 16 x 16 tile of few colours repeated, inside blank margins.
Bytes tiled(unsigned seed) {
  std::mt19937 random(seed);
  std::uint8_t tile[16][16];
  for (auto& row : tile) {
    for (std::uint8_t& pixel : row) pixel = static_cast<std::uint8_t>(16 + random() % 6);
  }
  Bytes image(std::size_t{WIDTH} * HEIGHT, 0);
  for (unsigned y = 20; y < HEIGHT - 20; ++y) {
    for (unsigned x = 32; x < WIDTH - 32; ++x)
      image[std::size_t{y} * WIDTH + x] = tile[y % 16][x % 16];
  }
  return image;
}

// A directory in memory where the system offers one, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        std::filesystem::exists("/dev/shm") ? "/dev/shm/vek-bench-XXXXXX" : "/tmp/vek-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool write_image(const std::string& path, const Bytes& pixels, image::ImageFormat format) {
  std::string error;
  const std::unique_ptr<image::ImageWriter> writer =
      image::start_image(path, WIDTH, HEIGHT, {format, image::grey_palette(), false}, error);
  if (!writer) return false;
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    if (!writer->write_row(pixels.data() + std::size_t{y} * WIDTH)) return false;
  }
  return writer->finish();
}

void BM_Write(benchmark::State& state, image::ImageFormat format, Bytes (*make)(unsigned)) {
  static ScratchDir dir;
  const Bytes pixels = make(static_cast<unsigned>(state.thread_index()) + 1);
  std::string path = dir.file("w");
  path += std::to_string(state.thread_index());
  for (auto _ : state) {
    if (!write_image(path, pixels, format)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * WIDTH * HEIGHT);
  state.counters["file"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(path)),
                                              benchmark::Counter::kAvgThreads);
}
BENCHMARK_CAPTURE(BM_Write, png, image::ImageFormat::png, sprite)->UseRealTime()->ThreadRange(1, 8);
BENCHMARK_CAPTURE(BM_Write, png_tiled, image::ImageFormat::png, tiled)->UseRealTime();
BENCHMARK_CAPTURE(BM_Write, pgm, image::ImageFormat::pgm, sprite)->UseRealTime();
BENCHMARK_CAPTURE(BM_Write, raw, image::ImageFormat::raw, sprite)->UseRealTime();

// Imports the sprite's indexed PNG, as written by the writer above.
void BM_ImportPng(benchmark::State& state) {
  static ScratchDir dir;
  const std::string path = dir.file("import.png");
  if (!write_image(path, sprite(7), image::ImageFormat::png)) state.SkipWithError("no image");
  vek::File raw = vek::File::open_scratch();
  for (auto _ : state) {
    if (!raw.seek(0)) state.SkipWithError("seek failed");
    const image::ImportResult result =
        image::import_image(path, image::ImportOptions{}, {WIDTH, HEIGHT}, raw);
    if (result.status != image::ImportStatus::done) state.SkipWithError(result.message.c_str());
  }
  state.SetBytesProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_ImportPng);

}  // namespace
