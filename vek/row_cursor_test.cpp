#include "vek/row_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek {
namespace {

using test::Bytes;

// Decodes `height` rows from `offset` with a cursor; gives the rows and how the last ended.
struct Decoded {
  Bytes rows;
  CursorStatus last = CursorStatus::row;
  std::string problem;
  std::uint64_t bytes_read = 0;
};

// `cut_to`, when given, is the length the file is cut to once the cursor is made.
Decoded decode(const Bytes& data, std::uint16_t width, std::uint32_t height, std::uint64_t offset,
               std::optional<std::size_t> cut_to = std::nullopt,
               std::size_t read_size = RowCursor::DEFAULT_READ_SIZE) {
  test::TempDir dir;
  test::write_file(dir.path("f"), data);
  File file = File::open_for_reading(dir.path("f").c_str());
  RowCursor cursor(file, data.size(), width, offset, read_size);
  if (cut_to) test::write_file(dir.path("f"), Bytes(data.begin(), data.begin() + *cut_to));
  Decoded out;
  Bytes row(width, 0xEE);
  for (std::uint32_t y = 0; y < height && out.last == CursorStatus::row; ++y) {
    out.last = cursor.next_row(row.data());
    if (out.last == CursorStatus::row) out.rows.insert(out.rows.end(), row.begin(), row.end());
  }
  out.problem = cursor.problem();
  out.bytes_read = cursor.bytes_read();
  return out;
}

TEST(RowCursor, DecodesWhatTheReferenceExtractsAcrossManySpans) {
  // Rows of 60000 bytes make records longer than a cursor's reads; short rows fill many reads.
  for (const auto& [width, height] :
       {std::pair<unsigned, unsigned>{60000, 120}, {7, 30000}, {65535, 3}}) {
    test::VekFile f;
    f.width = width;
    f.height = height;
    const Bytes image = test::sample_image(width, height, width);
    f.add_entry(test::reference_entry(image, width, height));
    const Bytes file = f.bytes();
    // Reads of a few bytes, smaller than any record, as many cursors at once make.
    for (const std::size_t read_size : {RowCursor::DEFAULT_READ_SIZE, std::size_t{5}}) {
      const Decoded got = decode(file, static_cast<std::uint16_t>(width), height, f.body_offset(),
                                 std::nullopt, read_size);
      EXPECT_EQ(got.last, CursorStatus::row);
      EXPECT_EQ(got.problem, "");
      EXPECT_EQ(got.bytes_read, f.body.size());
      EXPECT_TRUE(got.rows == image) << width << " " << read_size;
    }
  }
}

TEST(RowCursor, StopsAtTheFirstBadRecordAndSaysWhy) {
  const struct {
    Bytes records;
    CursorStatus status;
    const char* problem;
    std::uint64_t bytes_read;
  } cases[] = {
      {test::bytes({0xFF, 0xFF, 1, 0, 2, 0, 5, 6, 4, 0, 1, 0, 9}), CursorStatus::row, "", 13},
      {test::bytes({0xFF, 0xFF, 3, 0, 3, 0, 1, 2, 3}), CursorStatus::bad_format,
       "row 1: lead 3 + run 3 passes the row's 5 bytes", 2},
      {test::bytes({6, 0, 0, 0}), CursorStatus::bad_format,
       "row 0: lead 6 passes the row's 5 bytes", 0},
      {test::bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 1}), CursorStatus::cut_short,
       "row 2: cut short at the end of the file", 4},
      {test::bytes({0xFF}), CursorStatus::cut_short, "row 0: cut short at the end of the file", 0},
      {{}, CursorStatus::cut_short, "row 0: cut short at the end of the file", 0},
  };
  for (const auto& c : cases) {
    Bytes file = test::bytes({0, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0});
    file.insert(file.end(), c.records.begin(), c.records.end());
    const Decoded got = decode(file, 5, 3, 12);
    EXPECT_EQ(got.last, c.status) << test::hex(c.records);
    EXPECT_EQ(got.problem, c.problem) << test::hex(c.records);
    EXPECT_EQ(got.bytes_read, c.bytes_read) << test::hex(c.records);
  }
}

TEST(RowCursor, FindsARecordCutShortAfterManyReads) {
  // A long entry whose last record ends one byte short of the end of the file.
  test::VekFile f;
  f.width = 300;
  f.height = 2000;
  const Bytes image = test::sample_image(300, 2000, 5);
  Bytes entry = test::reference_entry(image, 300, 2000);
  while (entry[entry.size() - 2] == 0xFF) {  // the last record must hold a run
    f.height -= 1;
    entry = test::reference_entry(image, 300, f.height);
  }
  f.add_entry(entry);
  const Bytes whole = f.bytes();
  const Bytes cut(whole.begin(), whole.end() - 1);
  const Decoded got = decode(cut, 300, f.height, f.body_offset());
  EXPECT_EQ(got.last, CursorStatus::cut_short);
  EXPECT_EQ(got.problem,
            "row " + std::to_string(f.height - 1) + ": cut short at the end of the file");
  EXPECT_TRUE(got.rows == Bytes(image.begin(), image.begin() + 300 * (f.height - 1)));
}

TEST(RowCursor, AFileCutShortUnderTheCursorIsAReadFailure) {
  // The size given is the one found when the file was opened; the file shrinks afterwards, as
  // when another program cuts it short during a run.
  test::VekFile f;
  f.width = 300;
  f.height = 2000;
  const Bytes image = test::sample_image(300, 2000, 9);
  f.add_entry(test::reference_entry(image, 300, 2000));
  const Bytes whole = f.bytes();
  const Decoded got = decode(whole, 300, 2000, f.body_offset(), whole.size() / 2);
  EXPECT_EQ(got.last, CursorStatus::read_failed);
  EXPECT_NE(got.problem.find(": the file could not be read"), std::string::npos) << got.problem;
  EXPECT_LT(got.bytes_read, whole.size() / 2);
}

}  // namespace
}  // namespace vek
