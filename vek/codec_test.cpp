/*
 * Checks the row codec in both directions, on bytes in memory. The helpers turn a row into its
 * stored bytes and a decoded record back into a full row, so that tests compare plain byte
 * strings. Tables of worked examples cover canonical, non-canonical and refused records; the tests
 * after them cover runs as long as the row, width 0, bytes beyond the row, and generated images
 * held against a separate reference encoding. A decoded record points into its input, so the input
 * must live until the row is expanded.
 */
#include "vek/codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;
using test::bytes;
using test::hex;

// A record as stored in a file.
Bytes stored(const RowRecord& record) {
  std::uint8_t fields[4];
  // store_fields runs before out is built, so the 2 or 4 bytes it has just stored are the ones
  // copied.
  Bytes out(fields, fields + store_fields(record, fields));
  if (record.lead != EMPTY_ROW_MARKER) {
    out.insert(out.end(), record.run_bytes, record.run_bytes + record.run_length);
  }
  // Holds record_size to the number of bytes really stored, for each record the tests encode.
  EXPECT_EQ(out.size(), record_size(record));
  return out;
}

Bytes encode(const Bytes& row) {
  return stored(encode_row(row.data(), static_cast<std::uint16_t>(row.size())));
}

// The row a decoded record stands for.
Bytes expand(const RowRecord& record, unsigned width) {
  Bytes row;
  if (record.lead != EMPTY_ROW_MARKER) {
    row.assign(record.lead, 0);
    row.insert(row.end(), record.run_bytes, record.run_bytes + record.run_length);
  }
  // For the marker tail_length is the whole width, so this line alone fills an empty row.
  row.insert(row.end(), tail_length(record, static_cast<std::uint16_t>(width)), 0);
  return row;
}

// The record points into `input`, which must outlive it.
RowDecode decode(const Bytes& input, unsigned width) {
  return decode_row(input.data(), input.size(), static_cast<std::uint16_t>(width));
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
  // FF FF is itself a whole record, the empty-row marker, so a decoder that read on would find
  // something valid. The size check shows that it stopped.
  input.insert(input.end(), {0xFF, 0xFF});
  const RowDecode d = decode(input, static_cast<unsigned>(c.row.size()));
  ASSERT_EQ(d.status, DecodeStatus::row);
  EXPECT_EQ(d.size, c.record.size());
  EXPECT_EQ(hex(expand(d.record, static_cast<unsigned>(c.row.size()))), hex(c.row));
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

// In the first row the outermost non-zero bytes are at 2 and 4, giving lead 2 and run 4 - 2 + 1 =
// 3: the zero between 5 and 7 stays in the run, the one after it is dropped. Fields are stored low
// byte first, so lead 258, which is 0x0102, becomes 2, 1. In the 77-byte row columns 31 to 45 make
// a run of 15.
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

// Decoding accepts more forms than encoding makes. A row encoded again must not need more room
// than the record it came from.
TEST_P(NonCanonicalRecords, DecodeThenComeBackCanonicalAndNoLonger) {
  const OtherRecordCase& c = GetParam();
  const RowDecode d = decode(c.record, 6);
  ASSERT_EQ(d.status, DecodeStatus::row);
  EXPECT_EQ(d.size, c.record.size());
  const Bytes row = expand(d.record, 6);
  EXPECT_EQ(hex(row), hex(c.row));
  const Bytes again = encode(row);
  EXPECT_EQ(hex(again), hex(c.canonical));
  EXPECT_LE(again.size(), c.record.size());
}

// The first record has lead 0 and the run 0, 7, 0. Encoding its row again moves the outer zeros
// out of the run, leaving lead 1 and the run 7: 5 bytes instead of 7. Lead 6 at width 6 leaves
// room for a run of 0 bytes, so that record is accepted.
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
  DecodeStatus status;
  std::size_t zeros_left;  // the lead zeros the failed row leaves behind, with width 6
};

void PrintTo(const BadRecordCase& c, std::ostream* os) {
  *os << c.what;
}

class BadRecords : public testing::TestWithParam<BadRecordCase> {};

TEST_P(BadRecords, FailLeavingOnlyTheirLead) {
  const BadRecordCase& c = GetParam();
  const RowDecode d = decode(c.record, 6);
  EXPECT_EQ(d.status, c.status) << c.what;
  EXPECT_EQ(d.zeros_left, c.zeros_left) << c.what;
}

constexpr DecodeStatus bad = DecodeStatus::bad_format;
constexpr DecodeStatus cut = DecodeStatus::incomplete;

// Lead 4 with run 4 fails because 4 exceeds 6 - 4 = 2, and leaves its 4 zeros. Lead 7 is past the
// width and is refused before any zeros are counted. FE FF is 65534, an ordinary lead and too
// large. A record that ends before both fields are read leaves 0; when only the run is cut, here 2
// bytes of 3, the lead has been accepted and its 1 zero stays.
INSTANTIATE_TEST_SUITE_P(
    Refused, BadRecords,
    testing::Values(
        BadRecordCase{"run longer than the row", bytes({2, 0, 7, 0, 1, 2, 3, 4, 5, 6, 7}), bad, 2},
        BadRecordCase{"lead plus run past the width", bytes({4, 0, 4, 0, 1, 2, 3, 4}), bad, 4},
        BadRecordCase{"lead plus run one past the width", bytes({1, 0, 6, 0, 1, 2, 3, 4, 5, 6}),
                      bad, 1},
        BadRecordCase{"lead filling the row, then a run", bytes({6, 0, 1, 0, 9}), bad, 6},
        BadRecordCase{"lead past the width", bytes({7, 0, 0, 0}), bad, 0},
        BadRecordCase{"lead just below the marker", bytes({0xFE, 0xFF, 0, 0, 9}), bad, 0},
        BadRecordCase{"no record at all", Bytes{}, cut, 0},
        BadRecordCase{"half a lead", bytes({0xFF}), cut, 0},
        BadRecordCase{"lead without run length", bytes({1, 0}), cut, 0},
        BadRecordCase{"half a run length", bytes({1, 0, 2}), cut, 0},
        BadRecordCase{"run cut short", bytes({1, 0, 3, 0, 7, 7}), cut, 1}));

// The longest run that fits, since 6 is not above 6 - 0. Its outer zeros make the record
// non-canonical, and decoding keeps them as they stand.
TEST(Codec, RunAsLongAsTheRowIsAccepted) {
  const Bytes record = bytes({0, 0, 6, 0, 0, 1, 0, 0, 1, 0});
  const RowDecode d = decode(record, 6);
  ASSERT_EQ(d.status, DecodeStatus::row);
  EXPECT_EQ(hex(expand(d.record, 6)), hex(bytes({0, 1, 0, 0, 1, 0})));
}

TEST(Codec, WidthZeroRowsAreEmpty) {
  EXPECT_EQ(hex(encode(Bytes{})), "FF FF ");
  // Lead 0 with run 0 also fits a width of 0, so the two records take 2 and 4 bytes while both
  // rows are empty.
  for (const Bytes& record : {bytes({0xFF, 0xFF}), bytes({0, 0, 0, 0})}) {
    const RowDecode d = decode(record, 0);
    ASSERT_EQ(d.status, DecodeStatus::row);
    EXPECT_EQ(d.size, record.size());
    EXPECT_TRUE(expand(d.record, 0).empty());
  }
}

TEST(Codec, EncodingReadsOnlyTheRow) {
  // What follows the row in memory is non-zero; it must not widen the run.
  for (unsigned width : {1u, 7u, 8u, 31u, 32u, 33u, 100u}) {
    // The 40 bytes after the row are more than one 32-byte step of the word scans, so a scan that
    // rounded the width up to a word or a step would meet non-zero bytes there.
    Bytes memory(width + 40, 0xEE);
    std::fill(memory.begin(), memory.begin() + width, 0);
    // Width 1 stays all zeros and must give the marker. The other widths have one byte in column 1
    // and then zeros, which the backward scan must cross.
    if (width > 2) memory[1] = 5;
    const Bytes row(memory.begin(), memory.begin() + width);
    EXPECT_EQ(hex(stored(encode_row(memory.data(), static_cast<std::uint16_t>(width)))),
              hex(test::reference_record(row)))
        << "width " << width;
  }
}

TEST(Codec, RoundTripOfGeneratedImages) {
  // Every row of images of many widths matches the plain reference encoding and comes back.
  for (unsigned width :
       {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 300u, 4096u, 65535u}) {
    const unsigned height = width > 4096 ? 3 : 40;
    const Bytes image = test::sample_image(width, height, width);
    Bytes entry;
    for (unsigned y = 0; y < height; ++y) {
      const Bytes record = stored(
          encode_row(image.data() + std::size_t{y} * width, static_cast<std::uint16_t>(width)));
      entry.insert(entry.end(), record.begin(), record.end());
    }
    ASSERT_EQ(entry, test::reference_entry(image, width, height)) << "width " << width;

    Bytes decoded;
    std::size_t at = 0;
    for (unsigned y = 0; y < height; ++y) {
      // Records follow one another with no separator: each call is offered all the bytes left, and
      // the size it reports says where the next record starts.
      const RowDecode d =
          decode_row(entry.data() + at, entry.size() - at, static_cast<std::uint16_t>(width));
      ASSERT_EQ(d.status, DecodeStatus::row);
      const Bytes row = expand(d.record, width);
      decoded.insert(decoded.end(), row.begin(), row.end());
      at += d.size;
    }
    EXPECT_EQ(at, entry.size()) << "the entry was not read to its end";
    EXPECT_EQ(decoded, image) << "width " << width;
  }
}

}  // namespace
}  // namespace vek
