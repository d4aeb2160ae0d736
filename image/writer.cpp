#include "image/writer.h"

#include <string>
#include <utility>
#include <vector>

#include "image/indexed_png.h"
#include "image/output_file.h"

namespace image {

namespace {

// What every kind of image file shares: the pending file, the count of rows still due, and
// the first failure, which sticks. A kind says how a row goes out and how the file ends.
class PendingImage : public ImageWriter {
 public:
  PendingImage(std::string path, std::uint32_t height, RenameBatch* batch)
      : file_(std::move(path)), rows_left_(height), batch_(batch) {}

  bool write_row(const std::uint8_t* row) final {
    if (!error_.empty()) return false;
    if (rows_left_ == 0) return fail("more rows than the image has");
    --rows_left_;
    return put_row(row) || fail();
  }

  bool finish() final {
    if (!error_.empty()) return false;
    if (rows_left_ != 0) return fail("the image is missing rows");
    return (end() && (batch_ != nullptr ? file_.commit_in(*batch_) : file_.commit())) || fail();
  }

  const std::string& error() const final { return error_; }

 protected:
  /// Writes one row out.
  virtual bool put_row(const std::uint8_t* row) = 0;
  /// Writes what follows the last row.
  virtual bool end() { return true; }
  /// What went wrong when the file itself reports nothing.
  virtual std::string cause() const { return {}; }

  /// Records the first failure: `why`, else the file's own report, else cause().
  bool fail(const char* why = nullptr) {
    if (!error_.empty()) return false;
    if (why != nullptr) {
      error_ = file_.path() + ": " + why;
    } else if (!file_.error().empty()) {
      error_ = file_.error();
    } else {
      error_ = file_.path() + ": " + cause();
    }
    return false;
  }

  PendingFile file_;
  std::uint32_t rows_left_;
  RenameBatch* batch_;
  std::string error_;
};

// PGM and RAW: an optional text header, then the rows as they are.
class PlainWriter final : public PendingImage {
 public:
  PlainWriter(std::string path, std::uint32_t width, std::uint32_t height, RenameBatch* batch)
      : PendingImage(std::move(path), height, batch), width_(width) {}

  bool start(const std::string& header, std::string& error) {
    if (!file_.write(header.data(), header.size())) {
      error = file_.error();
      return false;
    }
    return true;
  }

 private:
  bool put_row(const std::uint8_t* row) override { return file_.write(row, width_); }

  std::uint32_t width_;
};

// An indexed PNG, its bytes going to the pending file.
class IndexedPngWriter final : public PendingImage {
 public:
  IndexedPngWriter(std::string path, std::uint32_t width, std::uint32_t height, RenameBatch* batch)
      : PendingImage(std::move(path), height, batch),
        png_({&file_,
              [](void* context, const std::uint8_t* data, std::size_t size) {
                return static_cast<PendingFile*>(context)->write(data, size);
              }},
             width, height) {}

  bool start(const WriteOptions& options, std::string& error) {
    if (png_.start(options)) return true;
    fail();
    error = error_;
    return false;
  }

 private:
  bool put_row(const std::uint8_t* row) override { return png_.put_row(row); }
  bool end() override { return png_.end(); }
  std::string cause() const override { return png_.message(); }

  IndexedPng png_;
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
  auto writer = std::make_unique<IndexedPngWriter>(path, width, height, options.batch);
  if (!writer->start(options, error)) return nullptr;
  return writer;
}

std::unique_ptr<ImageWriter> start_plain_image(const std::string& path, std::uint32_t width,
                                               std::uint32_t height, const std::string& header,
                                               RenameBatch* batch, std::string& error) {
  auto writer = std::make_unique<PlainWriter>(path, width, height, batch);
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
          "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n", options.batch,
          error);
    case ImageFormat::raw:
      break;
  }
  return start_plain_image(path, width, height, "", options.batch, error);
}

}  // namespace image
