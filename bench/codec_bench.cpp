// The row codec alone: encoding and decoding rows of several widths and densities of blanks.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vek/codec.h"
#include "vek/file.h"
#include "vek/stream.h"

namespace {

// A row with blank margins of `margin_percent` of the width on each side, busy bytes between.
std::vector<std::uint8_t> row_of(unsigned width, unsigned margin_percent) {
  std::vector<std::uint8_t> row(width, 0);
  std::mt19937 random(width);
  const unsigned margin = width * margin_percent / 100;
  for (unsigned x = margin; x + margin < width; ++x)
    row[x] = static_cast<std::uint8_t>(random() | 1);
  return row;
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int width : {8, 320, 4096, 65535}) {
    for (int margin : {0, 10, 25, 50}) b->Args({width, margin});
  }
}

// Rows are written to /dev/null: the cost measured is the codec's and the buffering's.
void BM_encode_row(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const std::vector<std::uint8_t> row = row_of(width, static_cast<unsigned>(state.range(1)));
  vek::File sink = vek::File::open_for_writing("/dev/null");
  vek::Writer out(sink);
  for (auto _ : state) benchmark::DoNotOptimize(vek::encode_row(row.data(), width, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width);
}
BENCHMARK(BM_encode_row)->Apply(arguments);

void BM_canonical_record(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const std::vector<std::uint8_t> row = row_of(width, static_cast<unsigned>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(vek::canonical_record(row.data(), width));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width);
}
BENCHMARK(BM_canonical_record)->Apply(arguments);

// Decoding reads the same record again and again from a file of many copies of it.
void BM_decode_row(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const std::vector<std::uint8_t> row = row_of(width, static_cast<unsigned>(state.range(1)));
  const vek::RowRecord record = vek::canonical_record(row.data(), width);
  const std::size_t size = vek::record_size(record);
  const std::size_t copies = std::max<std::size_t>(1, (1 << 22) / size);
  char path[] = "/tmp/vek-bench-XXXXXX";
  vek::File records = vek::File::adopt(mkstemp(path));
  unlink(path);
  {
    vek::Writer out(records);
    for (std::size_t i = 0; i < copies; ++i) vek::encode_row(row.data(), width, out);
    out.flush();
  }
  vek::File sink = vek::File::open_for_writing("/dev/null");
  const std::vector<std::uint8_t> zeros(width, 0);
  std::size_t left = 0;
  std::unique_ptr<vek::Reader> in;
  vek::Writer out(sink);
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      records.seek(0);
      in = std::make_unique<vek::Reader>(records);
      left = copies;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(vek::decode_row(*in, out, width, zeros.data()));
    --left;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width);
}
BENCHMARK(BM_decode_row)->Apply(arguments);

}  // namespace
