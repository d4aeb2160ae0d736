// The row codec alone, in memory: encoding and decoding rows of several widths, with blank
// margins of several sizes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vek/codec.h"

namespace {

// A row with blank margins of `margin_percent` of the width on each side, busy bytes between
// (some of them zero).
std::vector<std::uint8_t> row_of(unsigned width, unsigned margin_percent) {
  std::vector<std::uint8_t> row(width, 0);
  std::mt19937 random(width);
  const unsigned margin = width * margin_percent / 100;
  for (unsigned x = margin; x + margin < width; ++x) {
    const auto r = random();
    row[x] = r % 8 == 0 ? 0 : static_cast<std::uint8_t>(r >> 8 | 1);
  }
  if (margin < width) row[margin] = 1;  // the margins are exactly as wide as asked
  if (width > margin) row[width - 1 - margin] = 1;
  return row;
}

void widths_and_margins(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "margin%"});
  for (int width : {8, 320, 4096, 65535}) {
    for (int margin : {0, 10, 25, 49}) b->Args({width, margin});
  }
}

void BM_encode_row(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const std::vector<std::uint8_t> row = row_of(width, static_cast<unsigned>(state.range(1)));
  std::uint8_t fields[4];
  for (auto _ : state) {
    const vek::RowRecord record = vek::encode_row(row.data(), width);
    benchmark::DoNotOptimize(vek::store_fields(record, fields));
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width);
}
BENCHMARK(BM_encode_row)->Apply(widths_and_margins);

// Decodes a buffer of about 4 MiB of copies of one row's record, record after record.
void BM_decode_row(benchmark::State& state) {
  const auto width = static_cast<std::uint16_t>(state.range(0));
  const std::vector<std::uint8_t> row = row_of(width, static_cast<unsigned>(state.range(1)));
  const vek::RowRecord record = vek::encode_row(row.data(), width);
  std::vector<std::uint8_t> one(4);
  one.resize(vek::store_fields(record, one.data()));
  one.insert(one.end(), record.run_bytes, record.run_bytes + record.run_length);
  std::vector<std::uint8_t> records;
  while (records.size() < (1u << 22)) records.insert(records.end(), one.begin(), one.end());

  std::size_t at = 0;
  for (auto _ : state) {
    const vek::RowDecode decoded = vek::decode_row(records.data() + at, records.size() - at, width);
    benchmark::DoNotOptimize(decoded);
    at += decoded.size;
    if (at == records.size()) at = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width);
}
BENCHMARK(BM_decode_row)->Apply(widths_and_margins);

}  // namespace
