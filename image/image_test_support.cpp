/*
 * Runs outside programs for the image tests, and imports a picture through both kinds of output to
 * compare them. python goes through run_tool, and read_with_pil through python, with scratch files
 * carrying the pixels and palette back. import_both_ways feeds in the entry's pixels through
 * HeldRows, which can be gone through only once, and gathers the second import's rows in KeptRows.
 */
#include "image_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

namespace image::test {

vek::test::RunResult run_tool(const std::vector<std::string>& argv) {
  ::unsetenv("VEK_TEST_WRAPPER");
  return vek::test::run(argv);
}

vek::test::RunResult python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv);
}

PilView read_with_pil(const std::string& path, const vek::test::TempDir& dir) {
  const std::string pixels = dir.path("pil-pixels"), palette = dir.path("pil-palette");
  const vek::test::RunResult r = python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
open(sys.argv[2], 'wb').write(im.tobytes())
colours = im.getpalette() if im.mode == 'P' else None
open(sys.argv[3], 'wb').write(bytes(colours) if colours else b'')
print(im.mode, im.size[0], im.size[1], repr(im.info.get('transparency')))
)",
                                        {path, pixels, palette});
  EXPECT_EQ(r.status, 0) << r.err;
  PilView view;
  std::istringstream words(r.out);
  words >> view.mode >> view.width >> view.height >> view.transparency;
  view.pixels = vek::test::read_file(pixels);
  view.palette = vek::test::read_file(palette);
  return view;
}

namespace {

// Keeps every row it is given, as a sink of an import.
class KeptRows : public RowSink {
 public:
  explicit KeptRows(std::uint32_t width) : width_(width) {}
  bool take_row(const std::uint8_t* row) override {
    rows.insert(rows.end(), row, row + width_);
    return true;
  }
  Bytes rows;

 private:
  std::uint32_t width_;
};

}  // namespace

bool HeldRows::next_row(std::uint8_t* row) {
  // `at_` grows only after this test, so it never passes the size and the subtraction cannot wrap.
  // A partial row is not given: 25 bytes at width 10 yield two rows, then false.
  if (pixels_.size() - at_ < width_) return false;
  std::memcpy(row, pixels_.data() + at_, width_);
  at_ += width_;
  return true;
}

Bytes import_both_ways(const std::string& path, const ImportOptions& given, Size expected,
                       ImportResult& result, const Bytes* current) {
  ImportOptions options = given;
  std::optional<HeldRows> held;
  if (current != nullptr) options.current = &held.emplace(*current, expected.width);
  vek::File raw = vek::test::memory_file();
  result = import_image(path, options, expected, raw);
  const Bytes bytes = vek::test::contents(raw);
  if (!std::filesystem::is_regular_file(path)) return bytes;  // a pipe is read once
  KeptRows rows(expected.width);
  // The first import has moved through its rows, so a fresh HeldRows is built in place to start
  // again from the top.
  if (current != nullptr) options.current = &held.emplace(*current, expected.width);
  const ImportResult taken = import_image(path, options, expected, rows);
  EXPECT_EQ(repeated_colours_line(path, taken.repeated),
            repeated_colours_line(path, result.repeated))
      << path << " into rows";
  EXPECT_EQ(taken.status, result.status) << path << " into rows";
  EXPECT_EQ(taken.message, result.message) << path << " into rows";
  EXPECT_EQ(taken.found, result.found) << path << " into rows";
  EXPECT_EQ(taken.nearest.pixels, result.nearest.pixels) << path << " into rows";
  // Rows are compared only after success: when an import fails, the two outputs need not hold
  // equally many rows.
  if (result.status == ImportStatus::done) {
    EXPECT_EQ(rows.rows, bytes) << path << " into rows";
  }
  return bytes;
}

Palette test_palette() {
  Palette palette;
  palette.name = "test";
  for (unsigned i = 0; i < 256; ++i) {
    // Red counts up while green counts down, so no two colours match; their sum, 255, is odd, so
    // they are never equal and no colour is grey. Index 2 gives (2, 253, 75), its blue 74 made odd
    // by the `| 1`.
    palette.colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 37 % 256 | 1)};
  }
  return palette;
}

Bytes rgb_triples(const Palette& palette) {
  Bytes out;
  for (const Colour& colour : palette.colours) {
    out.insert(out.end(), {colour.red, colour.green, colour.blue});
  }
  return out;
}

}  // namespace image::test
