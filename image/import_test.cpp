// Importing images made by real programs (PIL and ImageMagick) in every form the rules name,
// and the refusals, each with its message.
#include "image/import.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <thread>

#include "image/writer.h"
#include "image_test_support.h"
#include "support/vek_bytes.h"

namespace image::test {
namespace {

using vek::test::read_file;
using vek::test::sample_image;
using vek::test::TempDir;
using vek::test::write_file;

// What an import reported and the bytes it wrote, kept together so that a test can check the
// output of a refused import too.
struct Imported {
  ImportResult result;
  Bytes raw;
};

Imported import_of(const std::string& path, Size expected, const Palette& palette = grey_palette(),
                   std::optional<ImageFormat> format = std::nullopt) {
  ImportOptions options;
  // Without a format the import has to tell the kind of image by itself; with one, the file must
  // agree with it.
  options.format = format;
  options.palette = palette;
  Imported out;
  // The call fills in out.result through its last argument and returns the bytes written.
  out.raw = import_both_ways(path, options, expected, out.result);
  return out;
}

// The colours of `pixels` in `palette`, as RGB (or RGBA: alpha 0 for blank, else `alpha`).
Bytes colours_of(const Bytes& pixels, const Palette& palette, bool with_alpha = false,
                 std::uint8_t alpha = 255) {
  Bytes out;
  for (const std::uint8_t value : pixels) {
    // A pixel's value is its index in the palette, so this lookup is the reverse of what the
    // import does with a colour.
    const Colour& c = palette.colours[value];
    // Without alpha a blank pixel is written as the colour of entry 0, and the import has to find
    // index 0 again by that colour.
    if (!with_alpha) {
      out.insert(out.end(), {c.red, c.green, c.blue});
    } else if (value == 0) {
      out.insert(out.end(), {77, 66, 55, 0});  // not in the palette, but fully transparent
    } else {
      out.insert(out.end(), {c.red, c.green, c.blue, alpha});
    }
  }
  return out;
}

// The pixels are taken by value, so the caller's source stays as it was for the next case. The
// rule is a plain function pointer, which a lambda converts to as long as it captures nothing.
Bytes mapped(Bytes pixels, std::uint8_t (*rule)(std::uint8_t)) {
  for (std::uint8_t& value : pixels) value = rule(value);
  return pixels;
}

// The bit depth and interlace method in a PNG's IHDR, to be sure what a program made.
std::pair<int, int> depth_and_interlace(const std::string& path) {
  const Bytes png = read_file(path);
  // No expected pair is negative, so a file too short to hold a whole IHDR fails the comparison
  // instead of being read past its end.
  if (png.size() < 29) return {-1, -1};
  // The signature takes 8 bytes and the chunk's length and type 8 more, so the IHDR data starts at
  // 16. Width and height fill 16 to 23, the bit depth is at 24, and the interlace method, the last
  // of the 13 bytes, at 28.
  return {png[24], png[28]};
}

// Writes `pixels` (and the palette's colours) to scratch files and runs a PIL script that
// makes the image of the kind asked for.
void make_with_pil(const TempDir& dir, const std::string& kind, unsigned width, unsigned height,
                   const Bytes& pixels, const Palette& palette, const std::string& out) {
  // Both go through files because the script gets just their names, with the kind and the size, as
  // arguments.
  write_file(dir.path("src"), pixels);
  write_file(dir.path("pal"), rgb_triples(palette));
  // The P kinds keep v modulo 2^bits and the first 2^bits palette entries, so 200 is stored as 8
  // in P4. In LA, RGBtrns and RGBA a value of 0 becomes a transparent pixel with a made-up colour,
  // so the import must go by the transparency to get 0 back. Ltrns makes grey level 200 the
  // transparent one instead.
  const vek::test::RunResult r = python(
      R"(
import sys
from PIL import Image
kind, w, h, src, pal, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
data = open(src, 'rb').read()
p = open(pal, 'rb').read()
colour = lambda v: tuple(p[3 * v:3 * v + 3])
if kind in ('P8', 'P4', 'P2', 'P1', 'Ptrns'):
    bits = 8 if kind == 'Ptrns' else int(kind[1])
    im = Image.frombytes('P', (w, h), bytes(v % (1 << bits) for v in data))
    im.putpalette(p[:3 << bits])
    options = {'bits': bits} if bits < 8 else {}
    if kind == 'Ptrns':
        options['transparency'] = 0
    im.save(out, **options)
elif kind == 'L':
    Image.frombytes('L', (w, h), data).save(out)
elif kind == 'Ltrns':
    Image.frombytes('L', (w, h), data).save(out, transparency=200)
elif kind == 'LA':
    im = Image.new('LA', (w, h))
    im.putdata([(77, 0) if v == 0 else (v, 255) for v in data])
    im.save(out)
elif kind == 'RGB':
    im = Image.new('RGB', (w, h))
    im.putdata([colour(v) for v in data])
    im.save(out)
elif kind == 'RGBtrns':
    im = Image.new('RGB', (w, h))
    im.putdata([(1, 2, 3) if v == 0 else colour(v) for v in data])
    im.save(out, transparency=(1, 2, 3))
elif kind == 'RGBA':
    im = Image.new('RGBA', (w, h))
    im.putdata([(9, 9, 9, 0) if v == 0 else colour(v) + (255,) for v in data])
    im.save(out)
elif kind == 'I16':
    Image.frombytes('L', (w, h), data).convert('I').save(out)
else:
    sys.exit('unknown kind ' + kind)
)",
      {kind, std::to_string(width), std::to_string(height), dir.path("src"), dir.path("pal"), out});
  // A failed ASSERT leaves this helper but not the test that called it, which goes on to its own
  // checks. It also requires the helper to return void.
  ASSERT_EQ(r.status, 0) << kind << ": " << r.err;
}

// The rule of the cases whose pixels come back unchanged.
std::uint8_t keep(std::uint8_t v) {
  return v;
}

// One kind of image the PIL script can make, with what its file must look like and what importing
// it must give.
struct PilCase {
  const char* kind;
  bool colour_palette;  // the palette used: test_palette() or grey
  int bit_depth;        // what the file must have
  // Gives the byte the import must write for a source pixel, which differs where the kind holds
  // fewer values or makes one of them transparent.
  std::uint8_t (*expected)(std::uint8_t);
};

TEST(ImportFromPil, EveryFormGivesTheBytes) {
  // The grey kinds are read with the grey palette, where a level comes back as the same index. For
  // Ltrns the level 200 is transparent and comes back as 0, the blank value, while the other
  // levels stay.
  const PilCase cases[] = {
      {"P8", true, 8, keep},
      {"P4", true, 4, [](std::uint8_t v) { return std::uint8_t(v % 16); }},
      {"P2", true, 2, [](std::uint8_t v) { return std::uint8_t(v % 4); }},
      {"P1", true, 1, [](std::uint8_t v) { return std::uint8_t(v % 2); }},
      {"Ptrns", true, 8, keep},
      {"L", false, 8, keep},
      {"Ltrns", false, 8, [](std::uint8_t v) { return v == 200 ? std::uint8_t(0) : v; }},
      {"LA", false, 8, keep},
      {"RGB", true, 8, keep},
      {"RGBtrns", true, 8, keep},
      {"RGBA", true, 8, keep},
  };
  // A width of 37 does not fill whole bytes at the low depths: at 1 bit a row takes 5 bytes and
  // leaves 3 bits unused, which must not turn into pixels. The 1 x 1 image is the smallest there
  // is.
  for (const auto& [width, height] : {std::pair{37u, 11u}, {1u, 1u}, {320u, 200u}}) {
    Bytes pixels = sample_image(width, height, width + height);
    pixels[0] = 200;  // a grey level that one case makes transparent
    for (const PilCase& c : cases) {
      // A fresh directory for each case, so that a file left by the case before cannot be read by
      // mistake.
      TempDir dir;
      const std::string path = dir.path("in.png");
      const Palette palette = c.colour_palette ? test_palette() : grey_palette();
      make_with_pil(dir, c.kind, width, height, pixels, palette, path);
      // Checks what PIL really wrote; at another depth the import could pass without the intended
      // form being tested.
      EXPECT_EQ(depth_and_interlace(path), std::pair(c.bit_depth, 0)) << c.kind;
      const Imported got = import_of(path, {width, height}, palette);
      EXPECT_EQ(got.result.status, ImportStatus::done) << c.kind << ": " << got.result.message;
      EXPECT_EQ(got.result.found, (Size{width, height}));
      // The pixel set to 200 above comes back as 8 from P4, as 0 from P2, P1 and Ltrns, and as 200
      // from the others.
      EXPECT_EQ(got.raw, mapped(pixels, c.expected)) << c.kind << " " << width << "x" << height;
    }
  }
}

TEST(ImportFromPil, AColourTwiceInThePaletteGivesItsLowestIndex) {
  TempDir dir;
  Palette palette = test_palette();
  // Entries 7, 200 and 250 now share one colour, so the colour alone cannot tell which of them a
  // pixel had.
  palette.colours[200] = palette.colours[7];
  palette.colours[250] = palette.colours[7];
  const Bytes pixels = {7, 200, 250, 3, 0, 250};
  // Written as RGB, the file holds colours and no indices. An indexed file would not do here, as
  // its own indices can be kept.
  make_with_pil(dir, "RGB", 3, 2, pixels, palette, dir.path("in.png"));
  const Imported got = import_of(dir.path("in.png"), {3, 2}, palette);
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  // The pixels 200 and 250 come back as 7, the lowest index with their colour; 3 and 0 have
  // colours of their own and stay.
  EXPECT_EQ(got.raw, Bytes({7, 7, 7, 3, 0, 7}));
}

// ImageMagick, told the PNG colour type, interlaced (Adam7) or not, at sizes that leave some
// of the seven passes empty.
struct MagickCase {
  // Names the case in failure messages.
  const char* what;
  const char* input;   // the raw pixels' form for convert
  // The prefix put before the output path, by which convert chooses the PNG's colour type: PNG24
  // is RGB, PNG32 is RGBA and PNG8 is indexed.
  const char* output;  // the PNG form
};

TEST(ImportFromImageMagick, GreyRgbRgbaAndIndexedInterlacedOrNot) {
  // The indexed case starts from RGB pixels too, leaving it to convert to build the palette and
  // number the colours.
  const MagickCase cases[] = {
      {"grey", "gray", "PNG:"},
      {"rgb", "rgb", "PNG24:"},
      {"rgba", "rgba", "PNG32:"},
      {"indexed", "rgb", "PNG8:"},
  };
  const Palette palette = test_palette();
  // In the 1 x 1 image only the first pass has a pixel, and 2 x 2 uses the first and the last two.
  // A single row (9 x 1) has no pixels in the passes that start lower down, and a single column (1
  // x 9) none in those that start further right.
  for (const auto& [width, height] : {std::pair{13u, 9u},
                                      {1u, 1u},
                                      {2u, 2u},
                                      {3u, 5u},
                                      {5u, 3u},
                                      {9u, 1u},
                                      {1u, 9u},
                                      {64u, 33u}}) {
    const Bytes pixels = sample_image(width, height, 3 * width + height);
    for (const MagickCase& c : cases) {
      for (const bool interlaced : {false, true}) {
        TempDir dir;
        const std::string kind = c.input;
        // Just the RGBA source marks blanks by alpha 0, with a colour the palette lacks. The RGB
        // one gives them the colour of entry 0, and the grey one is the pixel values themselves.
        const Bytes source = kind == "gray"  ? pixels
                             : kind == "rgb" ? colours_of(pixels, palette)
                                             : colours_of(pixels, palette, true);
        write_file(dir.path("src"), source);
        const std::string path = dir.path("in.png");
        std::vector<std::string> argv = {
            "/usr/bin/convert", "-size", std::to_string(width) + "x" + std::to_string(height),
            "-depth",           "8",     kind + ":" + dir.path("src")};
        if (kind == "gray") {
          // Without these convert may choose the colour type and depth by the image's content, and
          // a small image with few levels could come out in another form.
          argv.insert(argv.end(), {"-define", "png:color-type=0", "-define", "png:bit-depth=8"});
        }
        if (interlaced) argv.insert(argv.end(), {"-interlace", "PNG"});
        // The output goes last, after the settings that have to apply when it is written.
        argv.push_back(c.output + path);
        const vek::test::RunResult made = run_tool(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string what = std::string(c.what) + (interlaced ? " interlaced " : " ") +
                                 std::to_string(width) + "x" + std::to_string(height);
        // Makes sure the interlaced case really is interlaced. The depth is not compared, as for
        // PNG8 it is left to convert.
        EXPECT_EQ(depth_and_interlace(path).second, interlaced ? 1 : 0) << what;

        // An indexed image's indices are ImageMagick's own choice; its colours say the bytes.
        const Imported got =
            import_of(path, {width, height}, kind == "gray" ? grey_palette() : palette);
        EXPECT_EQ(got.result.status, ImportStatus::done) << what << ": " << got.result.message;
        // All four forms must give the same pixels, whichever numbering or order of rows the file
        // has.
        EXPECT_EQ(got.raw, pixels) << what;
      }
    }
  }
}

TEST(ImportFromImageMagick, AOneBitGreyImageGivesFullLevels) {
  TempDir dir;
  // Just black and white, so that a depth of 1 bit loses nothing.
  const Bytes pixels = {0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255};
  write_file(dir.path("src"), pixels);
  const std::string path = dir.path("in.png");
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "4x3", "-depth", "8", "gray:" + dir.path("src"),
                      "-define", "png:color-type=0", "-define", "png:bit-depth=1", path})
                .status,
            0);
  // At 1 bit the file holds the samples 0 and 1, so the check below is about their scaling.
  EXPECT_EQ(depth_and_interlace(path), std::pair(1, 0));
  const Imported got = import_of(path, {4, 3});
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  // The sample 1 has to come back as 255, the full level, and not as index 1.
  EXPECT_EQ(got.raw, pixels);
}

// An interlaced image decoded into an output that cannot be written at any place (a pipe) or
// read back (a file open for writing only) goes through a scratch file; one into a file at a
// position leaves what is before it.
TEST(ImportInterlaced, IntoAPipeAFileAtAPositionAndAWriteOnlyFile) {
  TempDir dir;
  // 50 x 40 gives 2000 bytes, with pixels in all seven passes.
  const Bytes pixels = sample_image(50, 40, 9);
  write_file(dir.path("src"), pixels);
  const std::string path = dir.path("in.png");
  ASSERT_EQ(
      run_tool({"/usr/bin/convert", "-size", "50x40", "-depth", "8", "gray:" + dir.path("src"),
                "-define", "png:color-type=0", "-interlace", "PNG", path})
          .status,
      0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Each end belongs to a File from here on, so the write end can be closed by itself below.
  vek::File reading = vek::File::adopt(ends[0]);
  vek::File writing = vek::File::adopt(ends[1]);
  // One byte more than the image, so that output that is too long shows up as a longer result.
  Bytes through_pipe(pixels.size() + 1);
  std::size_t got_bytes = 0;
  // Reads while the import writes: a pipe holds a limited amount, and a writer that fills it waits
  // until somebody reads.
  std::thread reader(
      [&] { got_bytes = reading.read(through_pipe.data(), through_pipe.size()).value_or(0); });
  const ImportResult piped = import_image(path, ImportOptions{}, {50, 40}, writing);
  // Closing the write end gives the reader its end of file. If it were joined first, it could wait
  // for ever for the extra byte, which does not come.
  writing.close();
  reader.join();
  EXPECT_EQ(piped.status, ImportStatus::done) << piped.message;
  // The reader's count may be used from here on, since join() has ended the thread that sets it.
  through_pipe.resize(got_bytes);
  EXPECT_EQ(through_pipe, pixels);

  vek::File raw = vek::test::memory_file({5, 6, 7});
  // The image has to go where the file's position is, so row y belongs at 3 + 50 * y and not at 50
  // * y.
  ASSERT_TRUE(raw.seek(3));
  const ImportResult placed = import_image(path, ImportOptions{}, {50, 40}, raw);
  EXPECT_EQ(placed.status, ImportStatus::done) << placed.message;
  Bytes expected = {5, 6, 7};
  expected.insert(expected.end(), pixels.begin(), pixels.end());
  // The three bytes before the position must be intact, and the image must follow them directly.
  EXPECT_EQ(vek::test::contents(raw), expected);
  // The position must end up behind the image, at 3 + 2000 = 2003, as it would after plain
  // writing, even though the rows were placed out of order.
  EXPECT_EQ(::lseek(raw.descriptor(), 0, SEEK_CUR), static_cast<off_t>(expected.size()));

  // A file open for writing only cannot give back the rows placed before: a scratch file does.
  vek::File write_only = vek::File::open_for_writing(dir.path("out.raw").c_str());
  const ImportResult written = import_image(path, ImportOptions{}, {50, 40}, write_only);
  EXPECT_EQ(written.status, ImportStatus::done) << written.message;
  // Closed before the file is read back by its name.
  write_only.close();
  EXPECT_EQ(read_file(dir.path("out.raw")), pixels);
}

// What our own writers write comes back as it went.
TEST(ImportOwnImages, PngPgmAndRawRoundTrip) {
  TempDir dir;
  const Bytes pixels = sample_image(61, 17, 4);
  const ImageFormat formats[] = {ImageFormat::png, ImageFormat::pgm, ImageFormat::raw};
  for (const ImageFormat format : formats) {
    // Both settings must give back the same pixels, so whether entry 0 is written as transparent
    // or opaque must not matter to the import.
    for (const bool opaque : {false, true}) {
      // Raw bytes have no signature, so without a format the import needs the name to end in .raw.
      // PNG and PGM are recognised by their first bytes and get a name that says nothing.
      const std::string path = dir.path(format == ImageFormat::raw ? "own.raw" : "own");
      std::string error;
      const std::unique_ptr<ImageWriter> writer =
          start_image(path, 61, 17, {format, test_palette(), opaque}, error);
      ASSERT_TRUE(writer) << error;
      // Row y starts at 61 * y, and the rows must be given from the top down.
      for (unsigned y = 0; y < 17; ++y) ASSERT_TRUE(writer->write_row(&pixels[61 * y]));
      // The writer still exists while the file is imported, so finish() must have put everything
      // into the file by then.
      ASSERT_TRUE(writer->finish()) << writer->error();
      // First without a format, so the kind has to be detected. PGM and RAW bytes are copied as
      // they are; for the PNG the palette has to match the one it was written with.
      const Imported got = import_of(path, {61, 17}, test_palette());
      EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
      EXPECT_EQ(got.raw, pixels);
      // The same file with its format named, which must not change the result.
      const Imported told = import_of(path, {61, 17}, test_palette(), format);
      EXPECT_EQ(told.raw, pixels);
    }
  }
}

TEST(ImportPgm, CommentsInTheHeaderAndAnyBlanks) {
  TempDir dir;
  const Bytes pixels = sample_image(5, 3, 1);
  // Numbers may be separated by several blanks and comments, but a single blank ends the header,
  // be it a newline, a space or a carriage return. Were more than one skipped there, a first pixel
  // with the value of a blank would be lost.
  for (const std::string header :
       {"P5\n5 3\n255\n", "P5 5 3 255 ", "P5\n# made by hand\n5 # width\n3\n# maxval next\n255\r",
        "P5\t5\t3\t255\n"}) {
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    file.insert(file.end(), {1, 2, 3});  // bytes after the image are not read
    write_file(dir.path("in.pgm"), file);
    const Imported got = import_of(dir.path("in.pgm"), {5, 3});
    EXPECT_EQ(got.result.status, ImportStatus::done) << header << got.result.message;
    // Equal pixels show that the header ended at the right byte; one byte off would shift the
    // whole image.
    EXPECT_EQ(got.raw, pixels) << header;
  }
}

TEST(ImportRaw, TheFirstBytesOfAnyFile) {
  TempDir dir;
  const Bytes bytes = vek::test::counting(100);
  write_file(dir.path("in.raw"), bytes);
  // The name ends in .raw, so no format is needed. The image takes 9 * 10 = 90 of the 100 bytes,
  // and the rest is no reason to refuse it.
  const Imported got = import_of(dir.path("in.raw"), {9, 10});
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  EXPECT_EQ(got.raw, Bytes(bytes.begin(), bytes.begin() + 90));

  // Any other name is RAW when told so.
  write_file(dir.path("in.bin"), bytes);
  const Imported told = import_of(dir.path("in.bin"), {9, 10}, grey_palette(), ImageFormat::raw);
  EXPECT_EQ(told.result.status, ImportStatus::done) << told.result.message;
  // The format named for in.bin must lead to the same bytes as the name in.raw did.
  EXPECT_EQ(told.raw, got.raw);
}

TEST(ImportRaw, FromAPipe) {
  const Bytes bytes = vek::test::counting(300);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  vek::File writing = vek::File::adopt(ends[1]);
  // Nobody reads yet, so this must fit into the pipe's buffer, as 300 bytes do; a much larger
  // image would block here.
  ASSERT_TRUE(writing.write(bytes.data(), bytes.size()));
  // With the write end closed, a read beyond the 300 bytes meets the end of the file instead of
  // waiting.
  writing.close();
  // Gives the pipe a path, as the import opens its input by name.
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  // 20 * 15 is exactly the 300 bytes. A pipe has no size to check beforehand, so the import learns
  // how much there is by reading. The format is named because this path does not end in .raw.
  const Imported got = import_of(path, {20, 15}, grey_palette(), ImageFormat::raw);
  ::close(ends[0]);
  EXPECT_EQ(got.result.status, ImportStatus::done) << got.result.message;
  EXPECT_EQ(got.raw, bytes);
}

// --- Refusals ---

struct Refusal {
  // Names the case in failure messages and picks out the one whose output is checked for being
  // empty.
  const char* what;
  Bytes file;
  // The size asked of the import, which may differ from the one in the file.
  Size expected;
  // Empty where the import has to detect the kind by itself.
  std::optional<ImageFormat> format;
  ImportStatus status;
  std::string message;  // "P" stands for the file's path
  // The size the import reports. It is zero where the refusal comes before a size is known, such
  // as for a malformed header or a wrong format.
  Size found;
};

// Every message starts with the path, written "P" in the table.
std::string with_path(const std::string& message, const std::string& path) {
  // Drops the P and keeps what follows, so "P's pixel data holds" becomes the path with 's after
  // it.
  return path + message.substr(1);
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes pgm(const std::string& header, std::size_t pixels) {
  Bytes out = text(header);
  // The filler value 9 is also the tab character, which counts as a blank in a PGM header. That is
  // why the case with no blank after the maxval asks for 0 pixels: a filler byte would end the
  // header properly.
  out.resize(out.size() + pixels, 9);
  return out;
}

// A small PNG written by our writer, to damage.
Bytes own_png(unsigned width, unsigned height) {
  TempDir dir;
  std::string error;
  const std::unique_ptr<ImageWriter> writer =
      start_image(dir.path("p.png"), width, height, WriteOptions{}, error);
  const Bytes pixels = sample_image(width, height, 77);
  for (unsigned y = 0; y < height; ++y) writer->write_row(&pixels[std::size_t{y} * width]);
  // The file must be complete before it is read, since the tests damage or cut a PNG that is
  // otherwise whole.
  writer->finish();
  return read_file(dir.path("p.png"));
}

std::uint32_t big_endian(const Bytes& data, std::size_t at) {
  // PNG stores its numbers with the highest byte first, so 00 00 00 0D is 13. The first byte is
  // widened to unsigned because shifting it by 24 as an int could reach the sign bit. at() throws
  // when the data is too short.
  return std::uint32_t{data.at(at)} << 24 | data.at(at + 1) << 16 | data.at(at + 2) << 8 |
         data.at(at + 3);
}

// The offset of the first chunk of type `type` in a PNG.
std::size_t chunk_at(const Bytes& png, const char* type) {
  // The chunks start after the 8-byte signature. Each takes its length plus 12 bytes for the
  // length field, the type and the CRC: IHDR, with 13 bytes of data at 8, is followed by a chunk
  // at 8 + 12 + 13 = 33. The condition keeps the length and type inside the data.
  for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + big_endian(png, at)) {
    if (std::equal(type, type + 4, png.begin() + at + 4)) return at;
  }
  // No chunk can start at 0, where the signature is, so 0 means that none was found.
  return 0;
}

// `png` with the chunk at `at` given a CRC that matches its contents again.
Bytes with_crc_mended(Bytes png, std::size_t at) {
  const std::uint32_t length = big_endian(png, at);
  // The CRC covers the type and the data but not the length field, so it starts 4 bytes into the
  // chunk and runs for length + 4 bytes.
  const auto crc = static_cast<std::uint32_t>(::crc32(0, &png[at + 4], length + 4));
  // Stored right after the data with the highest byte first: the shifts are 24, 16, 8 and 0.
  for (int i = 0; i < 4; ++i)
    png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

Bytes flipped(Bytes data, std::size_t at) {
  // Changes a single bit, which is enough for a CRC to differ. The data is a copy, so one good PNG
  // serves all the cases.
  data.at(at) ^= 0x10;
  return data;
}

TEST(ImportRefusals, ATableOfCases) {
  const Bytes png = own_png(8, 6);
  const std::size_t idat = chunk_at(png, "IDAT");
  // An offset of 0 would mean there is no IDAT, and the cases below would damage other bytes than
  // they say.
  ASSERT_GT(idat, 0u);
  // Byte 20 is in the height field of IHDR. From the start of IDAT, offset 8 is the first byte of
  // the zlib data, 12 is further into it, and 8 plus the length is the first byte of the CRC.
  // Mending the CRC after damaging the zlib header leaves zlib as the one to object. The PGM of
  // maxval 65535 gets 96 bytes because its 48 samples would take two each.
  const Refusal cases[] = {
      {"png other size", png, {8, 7}, {}, ImportStatus::wrong_size, "P is 8 x 6", {8, 6}},
      {"png crc of IHDR",
       flipped(png, 20),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: IHDR: CRC error",
       {}},
      // A damaged IDAT is decompressed before its CRC is checked: zlib reports first.
      {"png crc of IDAT",
       flipped(png, idat + 8 + big_endian(png, idat)),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: IDAT: CRC error",
       {8, 6}},
      {"png data of IDAT",
       flipped(png, idat + 12),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: IDAT: invalid distance too far back",
       {8, 6}},
      {"png bad zlib header, good CRC",
       with_crc_mended(flipped(png, idat + 8), idat),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: IDAT: incorrect header check",
       {8, 6}},
      {"a gif, told png",
       text("GIF89a and more"),
       {2, 2},
       ImageFormat::png,
       ImportStatus::refused,
       "P: a GIF image, but --format says png",
       {}},
      {"empty, told png",
       {},
       {2, 2},
       ImageFormat::png,
       ImportStatus::refused,
       "P: not a PNG image, but --format says png",
       {}},
      {"a png, told raw",
       png,
       {2, 2},
       ImageFormat::raw,
       ImportStatus::refused,
       "P: a PNG image, but --format says raw",
       {}},
      {"a png, told pgm",
       png,
       {2, 2},
       ImageFormat::pgm,
       ImportStatus::refused,
       "P: a PNG image, but --format says pgm",
       {}},
      {"a pgm, told png",
       pgm("P5 8 6 255\n", 48),
       {8, 6},
       ImageFormat::png,
       ImportStatus::refused,
       "P: a PGM image, but --format says png",
       {}},
      {"a bmp, told raw",
       text("BM6\0\0\0\0\0\0\0\x36\0\0\0 and pixels ..........."),
       {2, 2},
       ImageFormat::raw,
       ImportStatus::refused,
       "P: a BMP image, but --format says raw",
       {}},
      {"pgm maxval 65535",
       pgm("P5 8 6 65535\n", 96),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM maxval is 65535; only 255 (8 bits a sample) can be read",
       {8, 6}},
      {"pgm maxval 15",
       pgm("P5 8 6 15\n", 48),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM maxval is 15; only 255 (8 bits a sample) can be read",
       {8, 6}},
      {"pgm maxval 0",
       pgm("P5 8 6 0\n", 48),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected the maxval, from 1 to 65535",
       {}},
      {"pgm no width",
       pgm("P5\nx 6 255\n", 48),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected the width",
       {}},
      {"pgm no height",
       pgm("P5\n8\n", 0),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected the height",
       {}},
      {"pgm huge width",
       pgm("P5 99999999999 6 255\n", 0),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected the width",
       {}},
      {"pgm P5 glued",
       pgm("P58 6 255\n", 48),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected a blank after P5",
       {}},
      {"pgm no blank after maxval",
       pgm("P5 8 6 255", 0),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: the PGM header is malformed: expected a blank after the maxval",
       {}},
      {"pgm other size",
       pgm("P5 8 5 255\n", 40),
       {8, 6},
       {},
       ImportStatus::wrong_size,
       "P is 8 x 5",
       {8, 5}},
      {"pgm short",
       pgm("P5 8 6 255\n", 47),
       {8, 6},
       {},
       ImportStatus::refused,
       "P's pixel data holds 47 bytes; 8 x 6 needs 48",
       {8, 6}},
      {"pgm ascii P2, told pgm",
       text("P2 8 6 255\n"),
       {8, 6},
       ImageFormat::pgm,
       ImportStatus::refused,
       "P: not a PGM image, but --format says pgm",
       {}},
      {"raw short",
       Bytes(47, 1),
       {8, 6},
       ImageFormat::raw,
       ImportStatus::refused,
       "P holds 47 bytes; 8 x 6 needs 48",
       {8, 6}},
      {"raw empty",
       {},
       {8, 6},
       ImageFormat::raw,
       ImportStatus::refused,
       "P holds 0 bytes; 8 x 6 needs 48",
       {8, 6}},
      {"a png cut inside its signature is no image",
       Bytes(png.begin(), png.begin() + 7),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: not an image it knows; vek reads PNG, PGM (P5) and RAW (--format raw)",
       {}},
      {"bytes of no kind, not told raw",
       Bytes(48, 1),
       {8, 6},
       {},
       ImportStatus::refused,
       "P: not an image it knows; vek reads PNG, PGM (P5) and RAW (--format raw)",
       {}},
  };
  for (const Refusal& c : cases) {
    TempDir dir;
    // The name has no extension, so it gives no hint of the kind; that must come from the contents
    // or the format named.
    const std::string path = dir.path("in");
    write_file(path, c.file);
    const Imported got = import_of(path, c.expected, grey_palette(), c.format);
    EXPECT_EQ(got.result.status, c.status) << c.what;
    // The whole message is compared, so a change of wording in the import has to be made in the
    // table as well.
    EXPECT_EQ(got.result.message, with_path(c.message, path)) << c.what;
    EXPECT_EQ(got.result.found, c.found) << c.what;
    // These are refused before a row is written: the size in the header is compared first, and a
    // regular file's own size shows that it is too short. Other refusals, such as for a damaged
    // IDAT, may come after some rows. The std::string makes this compare text and not addresses.
    if (c.status == ImportStatus::wrong_size || c.what == std::string("raw short")) {
      EXPECT_TRUE(got.raw.empty()) << c.what << ": nothing written";
    }
  }
}

TEST(ImportRefusals, APngCutShortAtAnyLength) {
  const Bytes png = own_png(40, 30);
  // Starts at 8 because a PNG cut inside its signature is not recognised as one, which the table
  // above covers. It ends one byte short of the whole file, so a cut in the last chunk, after all
  // the pixels, has to be refused too.
  for (std::size_t length = 8; length < png.size(); ++length) {
    TempDir dir;
    write_file(dir.path("cut.png"), Bytes(png.begin(), png.begin() + length));
    const Imported got = import_of(dir.path("cut.png"), {40, 30});
    EXPECT_EQ(got.result.status, ImportStatus::refused) << length;
    // The same words wherever the cut falls, be it in a chunk's length, its data or its CRC.
    EXPECT_EQ(got.result.message, dir.path("cut.png") + ": the file ends too soon") << length;
  }
}

TEST(ImportRefusals, SixteenBitSamples) {
  TempDir dir;
  // The script turns the grey levels into PIL's integer mode, which PIL saves as a PNG with 16
  // bits per sample.
  make_with_pil(dir, "I16", 6, 4, sample_image(6, 4, 2), grey_palette(), dir.path("in.png"));
  EXPECT_EQ(depth_and_interlace(dir.path("in.png")), std::pair(16, 0));
  const Imported got = import_of(dir.path("in.png"), {6, 4});
  EXPECT_EQ(got.result.status, ImportStatus::refused);
  EXPECT_EQ(
      got.result.message,
      dir.path("in.png") +
          ": has 16 bits per channel; save it with 8 bits per channel (ImageMagick: -depth 8)");
  // The depth is checked as soon as the header is read, so no row can have been written.
  EXPECT_TRUE(got.raw.empty());
}

// A colour not in the palette: the first such pixel in the picture's order (an interlaced one
// is decoded in another), and how many pixels of how many colours the palette lacks.
TEST(ImportRefusals, AColourNotInThePaletteSaysTheFirstPixelAndHowMany) {
  struct Missing {
    unsigned x, y;
    // The value as it was in the full palette, which still says what colour the pixel has.
    std::uint8_t index;  // of a colour the palette no longer has
  };
  struct Case {
    const char* what;
    const char* output;  // what convert writes
    bool interlaced;
    std::vector<Missing> missing;
    const char* words;
  };
  // The pixel that comes first in the picture must lead the list, as the message is built from it;
  // the others are in no order. When interlaced, (0, 8) is in the first pass and (3, 0) in the
  // sixth, so the decoder meets (0, 8) first and must still name (3, 0).
  const std::vector<Missing> four = {{3, 0, 97}, {0, 8, 98}, {5, 3, 97}, {19, 9, 98}};
  // Index 97 occurs twice and so does 98, hence 4 pixels but 2 colours.
  const char* const four_words =
      "; 4 pixels of 2 colours are not in it; --nearest maps them to the nearest palette colour";
  const Case cases[] = {
      {"RGB", "PNG24:", false, four, four_words},
      {"RGB interlaced", "PNG24:", true, four, four_words},
      {"indexed", "PNG8:", false, four, four_words},
      {"indexed interlaced", "PNG8:", true, four, four_words},
      {"one pixel",
       "PNG24:",
       false,
       {{5, 3, 97}},
       "; 1 pixel of 1 colour is not in it; --nearest maps it to the nearest palette colour"},
  };
  const Palette palette = test_palette();
  // The picture is made with the full palette and imported with this copy, whose entries 97 and 98
  // have other colours. The copy keeps the name, so the message says test.
  Palette lacking = palette;
  lacking.colours[97] = {0, 0, 0};
  lacking.colours[98] = {1, 1, 1};
  for (const Case& c : cases) {
    TempDir dir;
    Bytes pixels = sample_image(20, 10, 5);
    // The sample may hold 97 or 98 by itself. Those pixels become 1, so that the ones listed in
    // the case are the only ones missing and the counts are exact.
    for (std::uint8_t& v : pixels) v = v == 97 || v == 98 ? 1 : v;
    // Rows are 20 pixels wide, so (5, 3) is at 3 * 20 + 5 = 65.
    for (const Missing& m : c.missing) pixels[m.y * 20 + m.x] = m.index;
    write_file(dir.path("src"), colours_of(pixels, palette));
    const std::string path = dir.path("in.png");
    std::vector<std::string> argv = {"/usr/bin/convert", "-size", "20x10",
                                     "-depth",           "8",     "rgb:" + dir.path("src")};
    if (c.interlaced) argv.insert(argv.end(), {"-interlace", "PNG"});
    argv.push_back(c.output + path);
    ASSERT_EQ(run_tool(argv).status, 0) << c.what;
    // Were the file not interlaced as asked, the case would not test the order of the passes.
    ASSERT_EQ(depth_and_interlace(path).second, c.interlaced ? 1 : 0) << c.what;
    const Imported got = import_of(path, {20, 10}, lacking);
    EXPECT_EQ(got.result.status, ImportStatus::refused) << c.what;
    const Missing& first = c.missing[0];
    // Looked up in the full palette, since the lacking one has a different colour at this index.
    const Colour colour = palette.colours[first.index];
    char text[64];
    // Two lower-case hex digits for each channel, as in the import's message. Even with ten-digit
    // coordinates the text takes 44 bytes, so it fits.
    std::snprintf(text, sizeof text, ": pixel (%u, %u) is #%02x%02x%02x", first.x, first.y,
                  colour.red, colour.green, colour.blue);
    EXPECT_EQ(got.result.message, path + text + ", which is not in the palette test" + c.words)
        << c.what;
  }
}

// More colours than the import lists before it keeps a bit for each: still each counted once.
TEST(ImportRefusals, ThousandsOfColoursNotInThePaletteAreCountedOnce) {
  TempDir dir;
  const std::string path = dir.path("many.png");
  // Red holds the low byte of i % 5000 and green the high byte plus 100, so 5000 colours are
  // distinct and the last 1000 pixels repeat the first 1000. Green is at least 100 while blue is
  // 7, so none of them is a grey. Pixel 0 is (0, 100, 7), which is #006407.
  ASSERT_EQ(python(R"(
import sys
from PIL import Image
im = Image.new('RGB', (100, 60))
im.putdata([(i % 5000 & 255, (i % 5000 >> 8) + 100, 7) for i in range(6000)])
im.save(sys.argv[1])
)",
                   {path})
                .status,
            0);
  const Imported got = import_of(path, {100, 60});
  EXPECT_EQ(got.result.status, ImportStatus::refused);
  EXPECT_EQ(got.result.message, path +
                                    ": pixel (0, 0) is #006407, which is not in the palette grey; "
                                    "6000 pixels of 5000 colours are not in it; --nearest maps "
                                    "them to the nearest palette colour");
}

TEST(ImportRefusals, AMissingFile) {
  TempDir dir;
  // Nothing was created in the directory, so opening fails and the message ends with the system's
  // own words for that error.
  const Imported got = import_of(dir.path("none.png"), {1, 1});
  EXPECT_EQ(got.result.status, ImportStatus::refused);
  EXPECT_EQ(got.result.message, dir.path("none.png") + ": cannot open: No such file or directory");
}

}  // namespace
}  // namespace image::test
