// vek put and vek pack reading pictures by colour, end to end: the palette recorded in the
// export's vek.json, pictures re-saved by ImageMagick, --nearest and its summary line, the
// formats refused by their signature, and a PNG of many large text chunks under a small
// address-space limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "put_pack_runs.h"

namespace vek::test {
namespace {

constexpr unsigned W = 32, H = 24;

class ImportRun : public testing::Test {
 protected:
  ImportRun() {
    write_file(vek, file);
    write_file(palette, image::test::rgb_triples(colours));
  }

  RunResult vek_run(const std::vector<std::string>& args) {
    // The image tools' runs drop the wrapper (valgrind); vek itself runs under it again.
    restore_wrapper();
    return run_vek({}, args);
  }

  Bytes grab(unsigned entry) { return grabbed(vek, entry, dir); }

  // Runs a PIL script with `args`; fails the test when it fails.
  void pil(const std::string& script, const std::vector<std::string>& args) {
    const RunResult r = image::test::python(script, args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  TempDir dir;
  const std::vector<Bytes> images = sample_images(W, H, 3, 40);
  const Bytes file = canonical_file(W, H, images).bytes();
  const image::Palette colours = image::test::test_palette();
  const std::string vek = dir.path("pics.vek");
  const std::string palette = dir.path("game.pal");
  const std::string out = dir.path("out");
};

Bytes flipped(const Bytes& image) {
  Bytes out;
  for (unsigned y = H; y-- > 0;) out.insert(out.end(), &image[W * y], &image[W * y] + W);
  return out;
}

TEST_F(ImportRun, AnExportEditedByImageMagickComesBackByColourWithTheRecordedPalette) {
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  // ImageMagick keeps only the colours used, renumbered.
  const RunResult made =
      image::test::run_tool({"/usr/bin/convert", out + "/00001.png", "-flip", out + "/e1.png"});
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult r = vek_run({"put", vek, "1", out + "/e1.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(grab(1), flipped(images[1]));
  EXPECT_EQ(grab(0), images[0]);

  // And pack takes the same palette from DIR's vek.json.
  const RunResult packed = vek_run({"pack", out, dir.path("packed.vek")});
  EXPECT_EQ(packed.status, 0) << packed.err;
}

TEST_F(ImportRun, AColourNotInThePaletteNamesThePaletteAndWhereItCameFrom) {
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  const std::string edit = out + "/edit.png";
  pil(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
im.putpixel((10, 5), (0x45, 0x9f, 0x08))
im.save(sys.argv[2])
)",
      {out + "/00001.png", edit});
  // Export keeps a copy of the palette in the folder, and vek.json names that.
  const std::string recorded = out + "/palette.pal (recorded in " + out + "/vek.json)";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string one_pixel =
      "; 1 pixel of 1 colour is not in it; --nearest maps it to the nearest palette colour\n";
  const Case cases[] = {
      {{"put", vek, "1", edit},
       "vek: " + edit + ": pixel (10, 5) is #459f08, which is not in the palette " + recorded +
           one_pixel},
      {{"put", vek, "1", edit, "--palette", palette},
       "vek: " + edit + ": pixel (10, 5) is #459f08, which is not in the palette " + palette +
           one_pixel},
  };
  for (const Case& c : cases) {
    const RunResult r = vek_run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(vek), file) << "unchanged";
  }
  // --palette wins over the recorded one.
  const RunResult grey = vek_run({"put", vek, "1", edit, "--palette", "grey"});
  EXPECT_EQ(grey.status, 1);
  EXPECT_TRUE(grey.err.starts_with("vek: " + edit + ": pixel (")) << grey.err;
  EXPECT_NE(grey.err.find(", which is not in the palette grey; "), std::string::npos) << grey.err;
  EXPECT_TRUE(
      grey.err.ends_with(" are not in it; --nearest maps them to the nearest palette "
                         "colour\n"))
      << grey.err;
}

TEST_F(ImportRun, NearestMapsTheColourAndSaysSoOnce) {
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  // Entry 1 with the pixels of its commonest index one step off in blue, and one pixel half
  // transparent.
  std::size_t count[256] = {};
  for (const std::uint8_t v : images[1]) ++count[v];
  const std::size_t common = std::max_element(count + 1, count + 256) - count;
  const std::string edit = out + "/near.png";
  pil(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
p = open(sys.argv[3], 'rb').read()
i = int(sys.argv[4])
target = tuple(p[3 * i:3 * i + 3])
n = 0
for y in range(im.size[1]):
    for x in range(im.size[0]):
        if im.getpixel((x, y))[:3] == target and im.getpixel((x, y))[3] == 255:
            im.putpixel((x, y), target[:2] + (target[2] ^ 1, 255))
            n += 1
im.putpixel((0, 0), (1, 2, 3, 100))
im.save(sys.argv[2])
print(n)
)",
      {out + "/00001.png", edit, palette, std::to_string(common)});
  const std::size_t nines = count[common] - (images[1][0] == common);
  Bytes expected = images[1];
  expected[0] = 0;
  ASSERT_GT(nines, 1u);

  const RunResult strict = vek_run({"put", vek, "1", edit});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "vek: " + edit +
                            ": pixel (0, 0) is partly transparent (alpha 100); --nearest treats "
                            "alpha below 128 as blank\n");
  EXPECT_EQ(read_file(vek), file);

  const RunResult r = vek_run({"put", vek, "1", edit, "--nearest"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string start =
      "vek: " + edit + ": " + std::to_string(nines) +
      " pixels of 1 colour mapped to their nearest palette colour (largest difference ΔE ";
  EXPECT_TRUE(r.err.starts_with(start)) << r.err;
  EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(grab(1), expected);
}

TEST_F(ImportRun, OtherFormatsAndTheFileItselfAreRefusedByTheirSignature) {
  write_file(dir.path("src.gray"), images[1]);
  const std::string bmp = dir.path("edit1.bmp"), gif = dir.path("edit1.gif");
  for (const std::string& made : {bmp, gif}) {
    ASSERT_EQ(image::test::run_tool({"/usr/bin/convert", "-size", "32x24", "-depth", "8",
                                     "gray:" + dir.path("src.gray"), made})
                  .status,
              0);
  }
  ASSERT_EQ(::link(vek.c_str(), dir.path("same-file").c_str()), 0);
  const std::string reads = "; vek reads PNG, PGM (P5) and RAW (--format raw)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"put", vek, "1", bmp}, "vek: " + bmp + ": a BMP image" + reads},
      {{"put", vek, "1", gif, "--grow"}, "vek: " + gif + ": a GIF image" + reads},
      {{"put", vek, "1", bmp, "--format", "raw"},
       "vek: " + bmp + ": a BMP image, but --format says raw\n"},
      {{"put", vek, "1", vek, "--grow"}, "vek: " + vek + ": a VEK file" + reads},
      {{"put", vek, "1", dir.path("same-file"), "--format", "raw", "--grow"},
       "vek: " + dir.path("same-file") + ": a VEK file" + reads},
      {{"put", vek, "1", dir.path("src.gray")},
       "vek: " + dir.path("src.gray") + ": not an image it knows" + reads},
  };
  for (const Case& c : cases) {
    const RunResult r = vek_run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[3];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(vek), file) << "unchanged";
  }
  // The same bytes as RAW, said so, go in.
  const RunResult raw = vek_run({"put", vek, "1", dir.path("src.gray"), "--format", "raw"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(grab(1), images[1]);
}

// RAW pixels may begin with any bytes: a picture whose first indices spell another format's
// signature, said to be RAW and of the picture's size, is that picture (an entry exported as
// RAW goes back in, whatever it holds).
TEST_F(ImportRun, RawPixelsThatBeginLikeAnotherFormatAreRawWhenSaidSo) {
  struct Case {
    const char* kind;
    std::string signature;
  };
  const Case cases[] = {
      {"PGM", "P5"},
      {"BMP", "BM"},
      {"GIF", "GIF89a"},
      {"PNG", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"JPEG", "\xff\xd8\xff"},
  };
  const std::string raw = dir.path("signed.raw");
  for (const Case& c : cases) {
    Bytes picture = images[2];
    std::copy(c.signature.begin(), c.signature.end(), picture.begin());
    write_file(raw, picture);
    const RunResult r = vek_run({"put", vek, "2", raw, "--format", "raw", "--grow"});
    EXPECT_EQ(r.status, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(grab(2), picture) << c.kind;
  }
  // One byte longer, it is not a picture of this size: the signature names what it is.
  Bytes longer = images[2];
  std::copy_n("BM", 2, longer.begin());
  longer.push_back(0);
  write_file(raw, longer);
  const RunResult r = vek_run({"put", vek, "2", raw, "--format", "raw", "--grow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vek: " + raw + ": a BMP image, but --format says raw\n");
}

// libpng would keep every text chunk and inflate each: this file of a few hundred KB took 240 MB
// (and filled any smaller address-space limit, libpng dropping what did not fit). Chunks the
// import does not use are skipped unread, so the run stays within the README's bound of 8 MiB
// for put, whether the PNG is the image or the palette.
TEST_F(ImportRun, APngOfManyLargeTextChunksTakesNoMoreMemoryThanAPlainOne) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
  ASSERT_EQ(vek_run({"export", vek, out, "--palette", palette}).status, 0);
  const std::string text = out + "/text.png";
  pil(R"(
import sys
from PIL import Image, PngImagePlugin
im = Image.open(sys.argv[1])
info = PngImagePlugin.PngInfo()
for i in range(30):
    info.add_text('k%d' % i, 'x' * 7800000, zip=True)
im.save(sys.argv[2], pnginfo=info)
)",
      {out + "/00002.png", text});
  EXPECT_LT(read_file(text).size(), 300000u);
  const std::string peak = dir.path("peak");
  for (const bool as_palette : {false, true}) {
    RunOptions options;
    options.address_space_limit = 100ul << 20;
    std::vector<std::string> argv = {"/usr/bin/time", "-f",  "%M", "-o", peak,
                                     vek_program(),   "put", vek,  "1"};
    if (as_palette) {
      argv.insert(argv.end(), {out + "/00002.png", "--palette", text, "--grow"});
    } else {
      argv.insert(argv.end(), {text, "--grow"});
    }
    ::unsetenv("VEK_TEST_WRAPPER");  // valgrind needs far more address space than this
    const RunResult r = run(argv, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(grab(1), images[2]) << "as a palette " << as_palette;
    const Bytes kib = read_file(peak);
    EXPECT_LT(std::stoul(std::string(kib.begin(), kib.end())), 8u * 1024)
        << "KiB at the peak, as a palette " << as_palette;
  }
}

}  // namespace
}  // namespace vek::test
