#include "image/writer.h"

#include <string>
#include <utility>
#include <vector>

#include "image/output_file.h"
#include "image/png_write.h"

namespace image {

namespace {

// PGM and RAW: an optional text header, then the rows as they are.
class PlainWriter final : public ImageWriter {
 public:
  PlainWriter(std::string path, std::uint32_t width, std::uint32_t height)
      : file_(std::move(path)), width_(width), rows_left_(height) {}

  bool start(const std::string& header, std::string& error) {
    if (!file_.write(header.data(), header.size())) {
      error = file_.error();
      return false;
    }
    return true;
  }

  bool write_row(const std::uint8_t* row) override {
    if (!error_.empty()) return false;
    if (rows_left_ == 0) return fail("more rows than the image has");
    --rows_left_;
    return file_.write(row, width_) || fail();
  }

  bool finish() override {
    if (!error_.empty()) return false;
    if (rows_left_ != 0) return fail("the image is missing rows");
    return file_.commit() || fail();
  }

  const std::string& error() const override { return error_; }

 private:
  bool fail(const char* why = nullptr) {
    if (error_.empty()) error_ = why ? file_.path() + ": " + why : file_.error();
    return false;
  }

  PendingFile file_;
  std::uint32_t width_;
  std::uint32_t rows_left_;
  std::string error_;
};

// An indexed PNG: libpng's structures live in a PngWriter of their own, and the bytes they
// produce go to the pending file.
class IndexedPngWriter final : public ImageWriter {
 public:
  IndexedPngWriter(std::string path, std::uint32_t height)
      : file_(std::move(path)), rows_left_(height) {
    writer_.sink.context = &file_;
    writer_.sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
      return static_cast<PendingFile*>(context)->write(data, size);
    };
  }
  ~IndexedPngWriter() override { png::close_png(writer_); }
  IndexedPngWriter(const IndexedPngWriter&) = delete;
  IndexedPngWriter& operator=(const IndexedPngWriter&) = delete;

  bool start(std::uint32_t width, const WriteOptions& options, std::string& error) {
    std::uint8_t rgb[256 * 3];
    for (std::size_t i = 0; i < 256; ++i) {
      const Colour& colour = options.palette.colours[i];
      rgb[3 * i] = colour.red;
      rgb[3 * i + 1] = colour.green;
      rgb[3 * i + 2] = colour.blue;
    }
    if (!png::start_png(writer_, width, rows_left_, rgb, !options.opaque)) {
      fail();
      error = error_;
      return false;
    }
    return true;
  }

  bool write_row(const std::uint8_t* row) override {
    if (!error_.empty()) return false;
    if (rows_left_ == 0) return fail("more rows than the image has");
    --rows_left_;
    return png::write_png_row(writer_, row) || fail();
  }

  bool finish() override {
    if (!error_.empty()) return false;
    if (rows_left_ != 0) return fail("the image is missing rows");
    return (png::end_png(writer_) && file_.commit()) || fail();
  }

  const std::string& error() const override { return error_; }

 private:
  bool fail(const char* why = nullptr) {
    if (!error_.empty()) return false;
    if (why != nullptr) {
      error_ = file_.path() + ": " + why;
    } else if (!file_.error().empty()) {
      error_ = file_.error();
    } else {
      error_ = file_.path() + ": " + writer_.message;
    }
    return false;
  }

  PendingFile file_;
  png::PngWriter writer_;
  std::uint32_t rows_left_;
  std::string error_;
};

std::unique_ptr<ImageWriter> start_png_image(const std::string& path, std::uint32_t width,
                                             std::uint32_t height, const WriteOptions& options,
                                             std::string& error) {
  // libpng would say "Image width is zero in IHDR"; say it in the user's terms.
  if (width == 0 || height == 0) {
    error = path + ": a PNG cannot hold an image of " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels";
    return nullptr;
  }
  auto writer = std::make_unique<IndexedPngWriter>(path, height);
  if (!writer->start(width, options, error)) return nullptr;
  return writer;
}

std::unique_ptr<ImageWriter> start_plain_image(const std::string& path, std::uint32_t width,
                                               std::uint32_t height, const std::string& header,
                                               std::string& error) {
  auto writer = std::make_unique<PlainWriter>(path, width, height);
  if (!writer->start(header, error)) return nullptr;
  return writer;
}

}  // namespace

std::unique_ptr<ImageWriter> start_image(const std::string& path, std::uint32_t width,
                                         std::uint32_t height, const WriteOptions& options,
                                         std::string& error) {
  switch (options.format) {
    case ImageFormat::png:
      return start_png_image(path, width, height, options, error);
    case ImageFormat::pgm:
      return start_plain_image(
          path, width, height,
          "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n", error);
    case ImageFormat::raw:
      break;
  }
  return start_plain_image(path, width, height, "", error);
}

}  // namespace image
