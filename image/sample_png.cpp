/*
 * Makes PNGs through libpng in the colour type, depth, interlacing and transparency the caller
 * picks. write_sample_png opens the file, allocates one row buffer and gathers everything into a
 * SampleJob; write_png then drives libpng, calling the filler just before each row is written.
 * When libpng fails, on_sample_error leaves its text in the job and jumps back into write_png,
 * which returns false so that the outer function can build the error.
 */
#include "image/sample_png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace image {

namespace {

// What the C-style writing below needs; plain data, as libpng leaves by longjmp.
struct SampleJob {
  std::FILE* file;
  SamplePngForm form;
  std::uint32_t width;
  std::uint32_t height;
  SampleRowFiller fill;
  void* context;
  std::uint8_t* row;
  char message[256];
};

// libpng requires that an error handler not return, so this ends in a jump to the setjmp in
// write_png. Text beyond 255 characters is cut.
extern "C" void on_sample_error(png_structp png, png_const_charp text) {
  auto& job = *static_cast<SampleJob*>(png_get_error_ptr(png));
  std::snprintf(job.message, sizeof job.message, "%s", text);
  png_longjmp(png, 1);
}

extern "C" void on_sample_warning(png_structp, png_const_charp) {}

// Every libpng call, behind one jump point, with nothing of C++ in the frame.
bool write_png(SampleJob& job) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_sample_error, on_sample_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, job.file);
  const SamplePngForm& form = job.form;
  png_set_IHDR(png, info, job.width, job.height, form.bit_depth, form.colour_type,
               form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (form.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {png_byte(i), png_byte(i), png_byte(i)};
    png_set_PLTE(png, info, colours, 1 << form.bit_depth);
  }
  if (form.trns) {
    // Fields are palette index, red, green, blue, grey; libpng uses those that suit the colour
    // type, and `alpha` for a palette.
    png_color_16 colour = {0, 1, 2, 3, 1};
    png_byte alpha[1] = {0};
    png_set_tRNS(png, info, alpha, 1, &colour);
  }
  png_write_info(png, info);
  // The filler gives one sample a byte even at depths 1, 2 and 4; libpng packs them into bits.
  if (form.bit_depth < 8) png_set_packing(png);
  // Seven for Adam7, otherwise one. Each pass takes its own pixels out of full rows, so the filler
  // must give the same samples every time.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < job.height; ++y) {
      job.fill(job.context, y, job.row);
      png_write_row(png, job.row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// For example, 10 pixels of 16-bit RGBA take 10 * 4 * 2 = 80 bytes, and 10 of 1-bit grey take 10,
// as packing comes later.
std::size_t sample_row_bytes(const SamplePngForm& form, std::uint32_t width) {
  return std::size_t{width} * channels_of(form.colour_type) * (form.bit_depth == 16 ? 2 : 1);
}

bool write_sample_png(const std::string& path, const SamplePngForm& form, std::uint32_t width,
                      std::uint32_t height, SampleRowFiller fill, void* context,
                      std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    error = path + ": cannot be created";
    return false;
  }
  std::vector<std::uint8_t> row(sample_row_bytes(form, width));
  SampleJob job{file.get(), form, width, height, fill, context, row.data(), {}};
  if (!write_png(job)) {
    error = path + ": " + job.message;
    return false;
  }
  // Closed by hand, because buffered bytes may fail to reach the disk only here and the deleter
  // would drop that result.
  if (std::fclose(file.release()) != 0) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace image
