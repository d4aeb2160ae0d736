// What the image tests share: runs of the real programs that read and write images (PIL,
// ImageMagick, pngcheck), and palettes to write with.
#pragma once

#include <string>
#include <vector>

#include "image/import.h"
#include "image/palette.h"
#include "support/files.h"

namespace image::test {

using vek::test::Bytes;

/// Runs a real program (python3, convert, identify, pngcheck) and waits for it. Never under
/// VEK_TEST_WRAPPER: valgrind is there to watch our programs, not these.
vek::test::RunResult run_tool(const std::vector<std::string>& argv);

/// Runs a Python script with PIL at hand (/usr/bin/python3), `args` in sys.argv[1:].
vek::test::RunResult python(const std::string& script, const std::vector<std::string>& args = {});

/// What PIL makes of an image file.
struct PilView {
  std::string mode;  ///< "P", "L", "RGB", ...
  unsigned width = 0;
  unsigned height = 0;
  Bytes pixels;              ///< Image.tobytes()
  Bytes palette;             ///< getpalette() as bytes, for mode "P"
  std::string transparency;  ///< repr of info["transparency"], "None" when absent
};
/// Reads an image with PIL, using scratch files in `dir`; fails the test when PIL cannot.
PilView read_with_pil(const std::string& path, const vek::test::TempDir& dir);

/// An entry's pixels held in memory, given a row at a time from the top.
class HeldRows : public CurrentRows {
 public:
  HeldRows(const Bytes& pixels, std::uint32_t width) : pixels_(pixels), width_(width) {}
  bool next_row(std::uint8_t* row) override;

 private:
  const Bytes& pixels_;
  std::uint32_t width_;
  std::size_t at_ = 0;
};

/// Imports the image at `path` into a RAW file and gives its bytes, and the result in `result`;
/// a regular file is imported a second time, into a sink of rows, and the test fails unless
/// that gives the same result and the same rows. `current`, when given, is the entry's pixels
/// (options.current is set to rows of it for each import).
Bytes import_both_ways(const std::string& path, const ImportOptions& options, Size expected,
                       ImportResult& result, const Bytes* current = nullptr);

/// A palette of 256 colours all different from each other and from grey.
Palette test_palette();
/// The palette's colours as RGB triples, 768 bytes.
Bytes rgb_triples(const Palette& palette);

}  // namespace image::test
