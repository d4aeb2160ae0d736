// The writers, checked by the programs people open the files with: pngcheck, PIL and
// ImageMagick's identify.
#include "image/writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "image/output_file.h"
#include "image_test_support.h"
#include "support/vek_bytes.h"

namespace image::test {
namespace {

using vek::test::read_file;
using vek::test::sample_image;
using vek::test::TempDir;

// Writes `pixels` row by row; gives the error, empty on success.
std::string write_image(const std::string& path, std::uint32_t width, std::uint32_t height,
                        const Bytes& pixels, const WriteOptions& options) {
  std::string error;
  std::unique_ptr<ImageWriter> writer = start_image(path, width, height, options, error);
  // With no writer to ask, the reason is in `error`; after this point it comes from the writer.
  if (!writer) return error;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The row number is widened before the multiplication, so that the offset of a late row in a
    // large image does not wrap at 32 bits.
    if (!writer->write_row(pixels.data() + std::size_t{y} * width)) return writer->error();
  }
  if (!writer->finish()) return writer->error();
  return "";
}

// Names in the directory other than `keep`: what a writer may have left behind.
std::vector<std::string> leftovers(const std::string& dir, const std::string& keep = "") {
  // The directory is listed in no fixed order, so tests that expect several names sort them. Names
  // starting with "pil-" are left out whatever `keep` is.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name != keep && !name.starts_with("pil-")) names.push_back(name);
  }
  return names;
}

// One image to write and read back; `grey` picks the palette and `opaque` goes into the options as
// it is.
struct PngCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* what;
  std::uint32_t width;
  std::uint32_t height;
  bool grey;
  bool opaque;
};

class PngWriting : public testing::TestWithParam<PngCase> {};

// Writes one image and has three separate programs read it, so that a mistake in the writer cannot
// be hidden by the same mistake in a reader of our own.
TEST_P(PngWriting, RealProgramsReadTheIndicesAndThePalette) {
  const PngCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.path("out.png");
  // The last argument varies the picture with the size: 4 for Pixel, 1160 for both sprites, which
  // therefore differ only in `opaque`.
  const Bytes pixels = sample_image(c.width, c.height, c.width * 3 + c.height);
  WriteOptions options;
  options.palette = c.grey ? grey_palette() : test_palette();
  options.opaque = c.opaque;
  ASSERT_EQ(write_image(path, c.width, c.height, pixels, options), "");

  const vek::test::RunResult check = run_tool({"/usr/bin/pngcheck", path});
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  const PilView view = read_with_pil(path, dir);
  // Mode P means PIL hands over palette indices, not colours, so the pixels compare directly with
  // the bytes written.
  EXPECT_EQ(view.mode, "P");
  EXPECT_EQ(view.width, c.width);
  EXPECT_EQ(view.height, c.height);
  EXPECT_EQ(view.pixels, pixels);
  EXPECT_EQ(view.palette, rgb_triples(options.palette));
  // PIL gives the transparent index when there is a tRNS chunk and None when there is not.
  EXPECT_EQ(view.transparency, c.opaque ? "None" : "0");

  const vek::test::RunResult identify =
      run_tool({"/usr/bin/identify", "-format",
                "%m %w %h %[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]", path});
  EXPECT_EQ(identify.status, 0) << identify.err;
  // The last two numbers are the header's bit depth, 8, and colour type, 3, which is PNG's indexed
  // colour.
  EXPECT_EQ(identify.out,
            "PNG " + std::to_string(c.width) + " " + std::to_string(c.height) + " 8 3");
  EXPECT_EQ(leftovers(dir.path("")), std::vector<std::string>{"out.png"});
}

// The last two cases lie on either side of 1024 x 1024 = 1,048,576 pixels: one more column makes
// 1,049,600.
INSTANTIATE_TEST_SUITE_P(Cases, PngWriting,
                         testing::Values(PngCase{"Pixel", 1, 1, true, false},
                                         PngCase{"Sprite", 320, 200, false, false},
                                         PngCase{"SpriteOpaque", 320, 200, false, true},
                                         PngCase{"GreyOpaque", 37, 11, true, true},
                                         PngCase{"OneRow", 3000, 1, false, false},
                                         PngCase{"OneColumn", 1, 500, false, true},
                                         // The largest picture compressed whole in memory,
                                         // and the smallest compressed row by row by zlib.
                                         PngCase{"WholeAtTheLimit", 1024, 1024, false, false},
                                         PngCase{"RowByRowPastIt", 1025, 1024, true, true}),
                         [](const auto& p) { return std::string(p.param.what); });

// A thread's buffers are lent to one writer at a time: two PNGs written at once on one thread,
// their rows in turn, each keep their own.
TEST(PngWriting, TwoAtOnceOnOneThreadEachKeepTheirRows) {
  TempDir dir;
  const Bytes first = sample_image(64, 40, 1);
  const Bytes second = sample_image(64, 40, 2);
  std::string error;
  // The empty braces are the default options: a PNG with the grey palette, index 0 transparent and
  // no batch.
  const std::unique_ptr<ImageWriter> a = start_image(dir.path("a.png"), 64, 40, {}, error);
  const std::unique_ptr<ImageWriter> b = start_image(dir.path("b.png"), 64, 40, {}, error);
  ASSERT_TRUE(a && b) << error;
  for (std::size_t y = 0; y < 40; ++y) {
    ASSERT_TRUE(a->write_row(first.data() + y * 64)) << a->error();
    ASSERT_TRUE(b->write_row(second.data() + y * 64)) << b->error();
  }
  // Finished in the opposite order to the starts while `a` is still open, so `a` must not depend
  // on anything `b` gives up.
  ASSERT_TRUE(b->finish()) << b->error();
  ASSERT_TRUE(a->finish()) << a->error();
  EXPECT_EQ(read_with_pil(dir.path("a.png"), dir).pixels, first);
  EXPECT_EQ(read_with_pil(dir.path("b.png"), dir).pixels, second);
}

TEST(PgmWriting, IsP5WithMaxval255AndReadsBackInPil) {
  TempDir dir;
  const std::string path = dir.path("out.pgm");
  const Bytes pixels = sample_image(37, 11, 5);
  WriteOptions options;
  options.format = ImageFormat::pgm;
  ASSERT_EQ(write_image(path, 37, 11, pixels, options), "");
  // 13 bytes of header, then 37 x 11 = 407 of pixels: the file must be exactly these 420 bytes.
  const std::string header = "P5\n37 11\n255\n";
  Bytes expected(header.begin(), header.end());
  expected.insert(expected.end(), pixels.begin(), pixels.end());
  EXPECT_EQ(read_file(path), expected);

  const PilView view = read_with_pil(path, dir);
  // L is PIL's mode for 8-bit grey.
  EXPECT_EQ(view.mode, "L");
  EXPECT_EQ(view.width, 37u);
  EXPECT_EQ(view.height, 11u);
  EXPECT_EQ(view.pixels, pixels);
  const vek::test::RunResult identify =
      run_tool({"/usr/bin/identify", "-format", "%m %w %h %z", path});
  EXPECT_EQ(identify.out, "PGM 37 11 8");
}

TEST(RawWriting, IsExactlyTheBytes) {
  TempDir dir;
  const std::string path = dir.path("out.raw");
  const Bytes pixels = sample_image(40, 30, 2);
  WriteOptions options;
  options.format = ImageFormat::raw;
  ASSERT_EQ(write_image(path, 40, 30, pixels, options), "");
  EXPECT_EQ(read_file(path), pixels);
}

TEST(RawWriting, LongerThanTheBufferKeepsEveryByte) {
  TempDir dir;
  const std::string path = dir.path("out.raw");
  // The 300,000 bytes go out in 300 rows of 1,000; comparing the whole file shows any byte lost,
  // repeated or moved where one write meets the next.
  const Bytes pixels = vek::test::counting(1000 * 300);
  WriteOptions options;
  options.format = ImageFormat::raw;
  ASSERT_EQ(write_image(path, 1000, 300, pixels, options), "");
  EXPECT_EQ(read_file(path), pixels);
}

// The options for format `i`: 0 is PNG, 1 PGM, 2 RAW, and nothing else may be asked for. The array
// is static, so the reference stays good; a test that needs a batch changes its own copy.
const WriteOptions& each_format(int i) {
  static const WriteOptions formats[] = {{ImageFormat::png, grey_palette(), false},
                                         {ImageFormat::pgm, grey_palette(), false},
                                         {ImageFormat::raw, grey_palette(), false}};
  return formats[i];
}

// Gives one row of four, then tries to finish, with an older file already under the name.
TEST(Writing, AnUnfinishedImageLeavesTheOldFileAndNoTemporary) {
  for (int format = 0; format < 3; ++format) {
    TempDir dir;
    const std::string path = dir.path("out");
    vek::test::write_file(path, {1, 2, 3});
    std::string error;
    {
      // The inner block ends the writer before the directory is looked at, as its temporary file
      // may last as long as it does.
      std::unique_ptr<ImageWriter> writer = start_image(path, 8, 4, each_format(format), error);
      ASSERT_TRUE(writer) << error;
      const Bytes row(8, 7);
      ASSERT_TRUE(writer->write_row(row.data()));
      EXPECT_EQ(read_file(path), Bytes({1, 2, 3}));
      EXPECT_FALSE(writer->finish()) << "three rows are missing";
      EXPECT_EQ(writer->error(), path + ": the image is missing rows");
      // A row would still be due by the count, but the first failure sticks and refuses everything
      // after it.
      EXPECT_FALSE(writer->write_row(row.data()));
    }
    EXPECT_EQ(read_file(path), Bytes({1, 2, 3})) << format;
    EXPECT_EQ(leftovers(dir.path("")), std::vector<std::string>{"out"}) << format;
  }
}

TEST(Writing, AFinishedImageReplacesTheOldFile) {
  for (int format = 0; format < 3; ++format) {
    TempDir dir;
    const std::string path = dir.path("out");
    // The old file is far longer than the new one, so old bytes left after the new ones would show
    // in the size. For RAW the new file is only 8 x 4 = 32 bytes.
    vek::test::write_file(path, Bytes(100000, 9));
    const Bytes pixels = sample_image(8, 4, 1);
    ASSERT_EQ(write_image(path, 8, 4, pixels, each_format(format)), "");
    const Bytes written = read_file(path);
    EXPECT_LT(written.size(), 1000u) << format;
    EXPECT_EQ(leftovers(dir.path("")), std::vector<std::string>{"out"}) << format;
  }
}

TEST(Writing, TooManyRowsIsRefused) {
  for (int format = 0; format < 3; ++format) {
    TempDir dir;
    std::string error;
    std::unique_ptr<ImageWriter> writer =
        start_image(dir.path("out"), 4, 1, each_format(format), error);
    ASSERT_TRUE(writer) << error;
    const Bytes row(4, 1);
    EXPECT_TRUE(writer->write_row(row.data()));
    // The first row took the count of rows due from 1 to 0, so this one is refused before it
    // reaches the file.
    EXPECT_FALSE(writer->write_row(row.data()));
    EXPECT_EQ(writer->error(), dir.path("out") + ": more rows than the image has");
    // The one row due was written, yet the image is not put in place: the refused row has already
    // made the writer fail.
    EXPECT_FALSE(writer->finish());
    EXPECT_FALSE(vek::test::exists(dir.path("out")));
  }
}

TEST(Writing, RefusalsNameTheFile) {
  TempDir dir;
  struct Case {
    std::string path;
    std::uint32_t width, height;
    int format;
    std::string error;
  };
  // `gone` is the directory part of `missing`, which the message must name as well as the file.
  const std::string missing = dir.path("no/such/dir/out.png"), gone = dir.path("no/such/dir");
  // The missing directory is tried as PNG and as RAW, since both must report it alike; a zero
  // width or height is refused for PNG only.
  const Case cases[] = {
      {missing, 4, 4, 0, missing + ": the directory " + gone + " does not exist"},
      {missing, 4, 4, 2, missing + ": the directory " + gone + " does not exist"},
      {dir.path("empty.png"), 0, 4, 0,
       dir.path("empty.png") + ": a PNG cannot hold an image of 0 x 4 pixels"},
      {dir.path("flat.png"), 4, 0, 0,
       dir.path("flat.png") + ": a PNG cannot hold an image of 4 x 0 pixels"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(start_image(c.path, c.width, c.height, each_format(c.format), error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(leftovers(dir.path("")).empty());
}

TEST(Writing, EmptyPgmAndRawImagesAreFine) {
  TempDir dir;
  // Three rows of no bytes are still written and counted, from a pointer that may be null as the
  // vector is empty. The file is the header alone.
  ASSERT_EQ(write_image(dir.path("a.pgm"), 0, 3, {}, each_format(1)), "");
  EXPECT_EQ(read_file(dir.path("a.pgm")),
            Bytes({'P', '5', '\n', '0', ' ', '3', '\n', '2', '5', '5', '\n'}));
  // With a height of 0 no row is due, so finishing straight after the start succeeds and leaves an
  // empty file.
  ASSERT_EQ(write_image(dir.path("a.raw"), 5, 0, {}, each_format(2)), "");
  EXPECT_TRUE(vek::test::exists(dir.path("a.raw")));
  EXPECT_TRUE(read_file(dir.path("a.raw")).empty());
}

TEST(Writing, ADirectoryInTheWayIsReportedAndLeftAlone) {
  for (int format = 0; format < 3; ++format) {
    TempDir dir;
    const std::string path = dir.path("taken");
    std::filesystem::create_directory(path);
    // A file cannot be renamed over a directory, so the refusal carries the system's text for that
    // error.
    EXPECT_EQ(write_image(path, 4, 4, Bytes(16, 1), each_format(format)),
              path + ": cannot put the new file in place: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(leftovers(dir.path("")), std::vector<std::string>{"taken"});
  }
}

// Bytes that no compressor can shorten much.
Bytes noise(std::size_t size) {
  Bytes out(size);
  // A fixed start gives the same bytes on each run.
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : out) {
    state = state * 1103515245 + 12345;
    // Takes bits 23 to 30. The low bits of such a generator repeat after short cycles, which a
    // compressor could make use of.
    byte = static_cast<std::uint8_t>(state >> 23);
  }
  return out;
}

// A file size limit, as on a full disk: a child process takes the limit, writes, and says
// by its exit status whether the write was refused with the message and nothing left behind.
TEST(Writing, AFileSizeLimitIsAFailureAndLeavesNothing) {
  for (int format = 0; format < 3; ++format) {
    // The image is 400 x 400 = 160,000 bytes of noise, beyond each limit even as a PNG: 0 refuses
    // the first byte, the others stop the file after a part is written.
    for (rlim_t limit : {0, 100, 70000}) {
      TempDir dir;
      const std::string path = dir.path("big");
      // The limit holds for a whole process and, once the hard limit is lowered, an ordinary
      // process cannot raise it again, so a child takes it.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // By default this signal kills the process that goes past the limit; ignored, it lets the
        // write fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        const Bytes pixels = noise(400 * 400);
        const std::string error = write_image(path, 400, 400, pixels, each_format(format));
        // The result leaves through _exit, so the child runs none of the destructors and exit
        // handlers it inherited from the test program.
        const bool reported = error == path + ": cannot write: File too large";
        ::_exit(reported && leftovers(dir.path("")).empty() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // A child killed by a signal has no exit status to read, so a normal exit is checked first.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "format " << format << ", limit " << limit;
    }
  }
}

std::string thread_image(const TempDir& dir, int thread, int image) {
  // Each int takes at most 11 characters, so the longest name is 24 characters and its terminator,
  // which fits.
  char name[32];
  std::snprintf(name, sizeof name, "t%d-%d", thread, image);
  return dir.path(name);
}

TEST(Writing, WritersInManyThreadsAtOnceEachWriteTheirOwnImage) {
  TempDir dir;
  constexpr int THREADS = 8;
  // One string for each thread, so no lock is needed; they are read here only after the threads
  // are joined.
  std::string errors[THREADS];
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // `t` is copied because the loop changes it while the threads run. The rest is used by
    // reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      WriteOptions options;
      options.palette = t % 2 ? test_palette() : grey_palette();
      // Stops at the first error, which would otherwise be overwritten by the next image's result.
      for (int i = 0; i < 20 && errors[t].empty(); ++i) {
        // The picture's number differs for each image, as `i` stays below 100: thread 2, image 5
        // has 205. An image with another's rows would not match.
        errors[t] = write_image(thread_image(dir, t, i), 64, 48, sample_image(64, 48, 100 * t + i),
                                options);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(errors[t], "") << t;
    // Reads images 0, 7 and 14 of each thread, 24 of the 160, since each reading runs PIL.
    for (int i = 0; i < 20; i += 7) {
      const PilView view = read_with_pil(thread_image(dir, t, i), dir);
      EXPECT_EQ(view.pixels, sample_image(64, 48, 100 * t + i)) << t << " " << i;
      EXPECT_EQ(view.palette, rgb_triples(t % 2 ? test_palette() : grey_palette()));
    }
  }
}

TEST(Writing, ImagesOfABatchStayUnderTemporaryNamesUntilItPutsThemInPlace) {
  TempDir dir;
  RenameBatch batch;
  // A copy, since the options from each_format are shared by the other tests.
  WriteOptions options = each_format(0);
  options.batch = &batch;
  const Bytes pixels = sample_image(8, 4, 3);
  for (const char* name : {"a.png", "b.png"}) {
    // Success here means the batch has accepted the finished file, not that it is under its name.
    EXPECT_EQ(write_image(dir.path(name), 8, 4, pixels, options), "");
  }
  std::vector<std::string> waiting = leftovers(dir.path(""));
  ASSERT_EQ(waiting.size(), 2u);
  for (const std::string& name : waiting) EXPECT_TRUE(name.ends_with(".tmp")) << name;
  EXPECT_FALSE(batch.placed(dir.path("a.png")));
  // The list returned holds the failures, so an empty one means that both files were placed.
  EXPECT_EQ(batch.put_in_place(dir.path("")), std::vector<std::string>{});
  std::vector<std::string> names = leftovers(dir.path(""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(batch.placed(dir.path("a.png")));
  EXPECT_TRUE(batch.placed(dir.path("b.png")));
  EXPECT_EQ(read_with_pil(dir.path("b.png"), dir).pixels, pixels);
}

TEST(Writing, ABatchReportsWhatItCannotPutInPlaceAndLeavesNoTemporary) {
  TempDir dir;
  const std::string sub = dir.path("sub");
  std::filesystem::create_directories(sub);
  RenameBatch batch;
  WriteOptions options = each_format(2);
  options.batch = &batch;
  EXPECT_EQ(write_image(sub + "/a.raw", 8, 4, sample_image(8, 4, 1), options), "");
  // Made before the image is written, and not empty, so the rename onto this name must fail.
  std::filesystem::create_directories(sub + "/b.raw");  // a directory where the file goes
  std::filesystem::create_directories(sub + "/b.raw/inside");
  // Writing still succeeds: the clash comes out only when the batch puts its files in place.
  EXPECT_EQ(write_image(sub + "/b.raw", 8, 4, sample_image(8, 4, 2), options), "");
  const std::vector<std::string> failures = batch.put_in_place(sub);
  // One failure does not hold back the other file, which is placed as usual.
  ASSERT_EQ(failures.size(), 1u);
  // Only the start is compared, as the system's reason follows it.
  EXPECT_TRUE(failures[0].starts_with(sub + "/b.raw: cannot put the new file in place: "))
      << failures[0];
  EXPECT_TRUE(batch.placed(sub + "/a.raw"));
  EXPECT_FALSE(batch.placed(sub + "/b.raw"));
  std::vector<std::string> names = leftovers(sub);
  std::sort(names.begin(), names.end());
  // The b.raw left here is the directory; the image meant for that name is gone, its temporary
  // included.
  EXPECT_EQ(names, (std::vector<std::string>{"a.raw", "b.raw"}));
}

}  // namespace
}  // namespace image::test
