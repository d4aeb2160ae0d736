#include "vek/codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;
using test::bytes;
using test::hex;

// The row encode_row writes for `row`, through a real file.
Bytes encode(const Bytes& row) {
  File file = test::memory_file();
  Writer out(file);
  const std::size_t size = encode_row(row.data(), static_cast<std::uint16_t>(row.size()), out);
  EXPECT_TRUE(out.flush());
  const Bytes written = test::contents(file);
  EXPECT_EQ(size, written.size());
  return written;
}

struct Decoded {
  DecodeStatus status;
  Bytes row;        // what was appended to the RAW file
  Bytes left_over;  // what the reader had not consumed
};

// Decodes one record from `input` with `width`, then reports what is left unread.
Decoded decode(const Bytes& input, unsigned width) {
  File vek = test::memory_file(input);
  File raw = test::memory_file();
  const Bytes zeros(width, 0);
  Reader in(vek);
  Writer out(raw);
  Decoded result;
  result.status = decode_row(in, out, static_cast<std::uint16_t>(width), zeros.data());
  EXPECT_TRUE(out.flush());
  result.row = test::contents(raw);
  while (const std::uint8_t* b = in.take(1)) result.left_over.push_back(*b);
  return result;
}

struct CanonicalCase {
  Bytes row;
  Bytes record;
};

void PrintTo(const CanonicalCase& c, std::ostream* os) {
  *os << hex(c.record);
}

class CanonicalRows : public testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalRows, EncodeAndDecodeAreExactInverses) {
  const CanonicalCase& c = GetParam();
  EXPECT_EQ(hex(encode(c.row)), hex(c.record));

  // The record is followed by another, which must be left unread.
  Bytes input = c.record;
  input.insert(input.end(), {0xFF, 0xFF});
  const Decoded d = decode(input, static_cast<unsigned>(c.row.size()));
  EXPECT_EQ(d.status, DecodeStatus::appended);
  EXPECT_EQ(hex(d.row), hex(c.row));
  EXPECT_EQ(hex(d.left_over), "FF FF ");
}

Bytes row_with(unsigned width, std::initializer_list<std::pair<unsigned, int>> bytes_at) {
  Bytes row(width, 0);
  for (auto [at, value] : bytes_at) row[at] = static_cast<std::uint8_t>(value);
  return row;
}

Bytes record_of(unsigned lead, const Bytes& run) {
  Bytes out;
  test::put_u16(out, lead);
  test::put_u16(out, static_cast<unsigned>(run.size()));
  out.insert(out.end(), run.begin(), run.end());
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CanonicalRows,
    testing::Values(
        CanonicalCase{bytes({0, 0, 5, 0, 7, 0}), bytes({2, 0, 3, 0, 5, 0, 7})},
        CanonicalCase{bytes({0, 0, 0, 0, 0, 0}), bytes({0xFF, 0xFF})},
        CanonicalCase{bytes({0, 0, 0, 0, 0, 9}), bytes({5, 0, 1, 0, 9})},
        CanonicalCase{bytes({9, 0, 0, 0, 0, 0}), bytes({0, 0, 1, 0, 9})},
        CanonicalCase{bytes({1, 2, 3, 4, 5, 6}), bytes({0, 0, 6, 0, 1, 2, 3, 4, 5, 6})},
        CanonicalCase{bytes({0, 8, 0, 0, 8, 0}), bytes({1, 0, 4, 0, 8, 0, 0, 8})},
        CanonicalCase{row_with(300, {{258, 0x11}, {259, 0x22}}), bytes({2, 1, 2, 0, 0x11, 0x22})},
        CanonicalCase{Bytes{}, bytes({0xFF, 0xFF})}, CanonicalCase{bytes({0}), bytes({0xFF, 0xFF})},
        CanonicalCase{bytes({0x7F}), bytes({0, 0, 1, 0, 0x7F})},
        // The last column of the widest row: lead 65534 stays clear of the marker.
        CanonicalCase{row_with(65535, {{65534, 0x42}}), bytes({0xFE, 0xFF, 1, 0, 0x42})},
        CanonicalCase{row_with(65535, {{0, 1}, {65534, 2}}),
                      record_of(0, row_with(65535, {{0, 1}, {65534, 2}}))},
        // Word-sized scans: non-zero bytes at every distance from the ends of a long row.
        CanonicalCase{row_with(77, {{31, 3}, {32, 4}, {45, 5}}),
                      record_of(31, row_with(15, {{0, 3}, {1, 4}, {14, 5}}))},
        CanonicalCase{row_with(64, {{63, 1}}), bytes({63, 0, 1, 0, 1})},
        CanonicalCase{row_with(64, {{0, 1}}), bytes({0, 0, 1, 0, 1})}));

struct OtherRecordCase {
  Bytes record;
  Bytes row;        // what decoding with width 6 appends
  Bytes canonical;  // what encoding that row gives
};

void PrintTo(const OtherRecordCase& c, std::ostream* os) {
  *os << hex(c.record);
}

class NonCanonicalRecords : public testing::TestWithParam<OtherRecordCase> {};

TEST_P(NonCanonicalRecords, DecodeThenComeBackCanonicalAndNoLonger) {
  const OtherRecordCase& c = GetParam();
  const Decoded d = decode(c.record, 6);
  EXPECT_EQ(d.status, DecodeStatus::appended);
  EXPECT_EQ(hex(d.row), hex(c.row));
  EXPECT_TRUE(d.left_over.empty());
  const Bytes again = encode(d.row);
  EXPECT_EQ(hex(again), hex(c.canonical));
  EXPECT_LE(again.size(), c.record.size());
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, NonCanonicalRecords,
    testing::Values(OtherRecordCase{bytes({0, 0, 3, 0, 0, 7, 0}), bytes({0, 7, 0, 0, 0, 0}),
                                    bytes({1, 0, 1, 0, 7})},
                    OtherRecordCase{bytes({3, 0, 0, 0}), Bytes(6, 0), bytes({0xFF, 0xFF})},
                    OtherRecordCase{bytes({0, 0, 0, 0}), Bytes(6, 0), bytes({0xFF, 0xFF})},
                    OtherRecordCase{bytes({6, 0, 0, 0}), Bytes(6, 0), bytes({0xFF, 0xFF})},
                    OtherRecordCase{bytes({2, 0, 2, 0, 0, 0}), Bytes(6, 0), bytes({0xFF, 0xFF})},
                    OtherRecordCase{bytes({0, 0, 6, 0, 1, 2, 3, 4, 5, 6}),
                                    bytes({1, 2, 3, 4, 5, 6}),
                                    bytes({0, 0, 6, 0, 1, 2, 3, 4, 5, 6})}));

struct BadRecordCase {
  const char* what;
  Bytes record;
  Bytes appended;  // what decoding with width 6 leaves in the RAW file
  Bytes unread;    // what it must not have consumed
};

void PrintTo(const BadRecordCase& c, std::ostream* os) {
  *os << c.what;
}

class BadRecords : public testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecords, FailWithoutReadingTheRun) {
  const BadRecordCase& c = GetParam();
  const Decoded d = decode(c.record, 6);
  EXPECT_EQ(d.status, DecodeStatus::bad_format) << c.what;
  EXPECT_EQ(hex(d.row), hex(c.appended)) << c.what;
  EXPECT_EQ(hex(d.left_over), hex(c.unread)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadRecords,
    testing::Values(
        BadRecordCase{"run longer than the row", bytes({2, 0, 7, 0, 1, 2, 3, 4, 5, 6, 7}),
                      bytes({0, 0}), bytes({1, 2, 3, 4, 5, 6, 7})},
        BadRecordCase{"lead plus run past the width", bytes({4, 0, 4, 0, 1, 2, 3, 4}),
                      bytes({0, 0, 0, 0}), bytes({1, 2, 3, 4})},
        BadRecordCase{"lead plus run one past the width", bytes({1, 0, 6, 0, 1, 2, 3, 4, 5, 6}),
                      bytes({0}), bytes({1, 2, 3, 4, 5, 6})},
        BadRecordCase{"lead past the width", bytes({7, 0, 0, 0}), Bytes{}, Bytes{}},
        BadRecordCase{"lead just below the marker", bytes({0xFE, 0xFF, 0, 0, 9}), Bytes{},
                      bytes({9})},
        BadRecordCase{"no record at all", Bytes{}, Bytes{}, Bytes{}},
        BadRecordCase{"half a lead", bytes({0xFF}), Bytes{}, bytes({0xFF})},
        BadRecordCase{"lead without run length", bytes({1, 0}), Bytes{}, Bytes{}},
        BadRecordCase{"half a run length", bytes({1, 0, 2}), Bytes{}, bytes({2})},
        BadRecordCase{"run cut short", bytes({1, 0, 3, 0, 7, 7}), bytes({0}), bytes({7, 7})}));

TEST(Codec, RunAsLongAsTheRowIsAccepted) {
  const Decoded d = decode(bytes({0, 0, 6, 0, 0, 1, 0, 0, 1, 0}), 6);
  EXPECT_EQ(d.status, DecodeStatus::appended);
  EXPECT_EQ(hex(d.row), hex(bytes({0, 1, 0, 0, 1, 0})));
}

TEST(Codec, WidthZeroRowsAreEmpty) {
  EXPECT_EQ(hex(encode(Bytes{})), "FF FF ");
  for (const Bytes& record : {bytes({0xFF, 0xFF}), bytes({0, 0, 0, 0})}) {
    const Decoded d = decode(record, 0);
    EXPECT_EQ(d.status, DecodeStatus::appended);
    EXPECT_TRUE(d.row.empty());
    EXPECT_TRUE(d.left_over.empty());
  }
}

TEST(Codec, EncodingReadsOnlyTheRow) {
  // What follows the row in memory is non-zero; it must not widen the run.
  for (unsigned width : {1u, 7u, 8u, 31u, 32u, 33u, 100u}) {
    Bytes memory(width + 40, 0xEE);
    std::fill(memory.begin(), memory.begin() + width, 0);
    if (width > 2) memory[1] = 5;
    File file = test::memory_file();
    Writer out(file);
    encode_row(memory.data(), static_cast<std::uint16_t>(width), out);
    ASSERT_TRUE(out.flush());
    const Bytes row(memory.begin(), memory.begin() + width);
    EXPECT_EQ(hex(test::contents(file)), hex(test::reference_record(row))) << "width " << width;
  }
}

TEST(Codec, RoundTripOfGeneratedImages) {
  // Every row of images of many widths matches the plain reference encoding and comes back.
  for (unsigned width :
       {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 300u, 4096u, 65535u}) {
    const unsigned height = width > 4096 ? 3 : 40;
    const Bytes image = test::sample_image(width, height, width);
    File vek = test::memory_file();
    {
      Writer out(vek);
      for (unsigned y = 0; y < height; ++y) {
        encode_row(image.data() + std::size_t{y} * width, static_cast<std::uint16_t>(width), out);
      }
      ASSERT_TRUE(out.flush());
    }
    ASSERT_EQ(test::contents(vek), test::reference_entry(image, width, height))
        << "width " << width;

    File raw = test::memory_file();
    ASSERT_TRUE(vek.seek(0));
    const Bytes zeros(width, 0);
    Reader in(vek);
    Writer out(raw);
    for (unsigned y = 0; y < height; ++y) {
      ASSERT_EQ(decode_row(in, out, static_cast<std::uint16_t>(width), zeros.data()),
                DecodeStatus::appended);
    }
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(in.take(1), nullptr) << "the entry was not read to its end";
    EXPECT_EQ(test::contents(raw), image) << "width " << width;
  }
}

}  // namespace
}  // namespace vek
