/*
 * Puts an indexed PNG into the caller's string through the ImageWriter interface.
 * start_png_in_memory turns away empty sizes, then has the writer emit the leading chunks, so a
 * caller receives either a writer ready for rows or null with the error set. Rows go through
 * write_row to png_, whose sink appends to the string; finish must follow the last row. After a
 * failure, write_row and finish refuse at once.
 */
#include "image/memory_png.h"

#include "image/indexed_png.h"

namespace image {

namespace {

constexpr char NAME[] = "the PNG made in memory";

class MemoryPngWriter final : public ImageWriter {
 public:
  MemoryPngWriter(std::string& out, std::uint32_t width, std::uint32_t height)
      : png_({&out,
              [](void* context, const std::uint8_t* data, std::size_t size) {
                static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data),
                                                           size);
                return true;
              }},
             width, height),
        rows_left_(height) {}

  bool start(const WriteOptions& options) { return png_.start(options) || fail(); }

  bool write_row(const std::uint8_t* row) override {
    if (!error_.empty()) return false;
    if (rows_left_ == 0) return fail("more rows than the image has");
    // Checked before counting down, so with a height of 2 the third row is refused and the
    // unsigned counter cannot wrap below 0.
    --rows_left_;
    return png_.put_row(row) || fail();
  }

  bool finish() override {
    if (!error_.empty()) return false;
    if (rows_left_ != 0) return fail("the image is missing rows");
    return png_.end() || fail();
  }

  const std::string& error() const override { return error_; }

 private:
  bool fail(const char* why = nullptr) {
    // The first cause is kept. Callers that pass no reason get the message left in png_.
    if (error_.empty()) error_ = std::string(NAME) + ": " + (why != nullptr ? why : png_.message());
    return false;
  }

  IndexedPng png_;
  std::uint32_t rows_left_;
  std::string error_;
};

}  // namespace

std::unique_ptr<ImageWriter> start_png_in_memory(std::string& out, std::uint32_t width,
                                                 std::uint32_t height, const WriteOptions& options,
                                                 std::string& error) {
  if (width == 0 || height == 0) {
    error = std::string(NAME) + ": a PNG cannot hold an image of " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels";
    return nullptr;
  }
  auto writer = std::make_unique<MemoryPngWriter>(out, width, height);
  if (!writer->start(options)) {
    error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace image
