/*
 * Encodes an indexed image as PNG bytes appended to a caller's string. The factory turns away a
 * zero width or height, then has the new writer send the palette and optional text through start
 * before handing it out. The caller gives write_row one row at a time, exactly as many as the
 * height, and ends with finish. The first failure is kept as the error text, and from then on rows
 * and the finish are refused.
 */
#include "image/memory_png.h"

#include "image/png_write.h"

namespace image {

namespace {

constexpr char NAME[] = "the PNG made in memory";

class MemoryPngWriter final : public ImageWriter {
 public:
  MemoryPngWriter(std::string& out, std::uint32_t height) : rows_left_(height) {
    writer_.sink.context = &out;
    // The lambda captures nothing: the string reaches it as the context pointer set just above.
    writer_.sink.write = [](void* context, const std::uint8_t* data, std::size_t size) {
      static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
      return true;
    };
  }
  ~MemoryPngWriter() override { png::close_png(writer_); }
  MemoryPngWriter(const MemoryPngWriter&) = delete;
  MemoryPngWriter& operator=(const MemoryPngWriter&) = delete;

  bool start(std::uint32_t width, const WriteOptions& options) {
    std::uint8_t rgb[256 * 3];
    for (std::size_t i = 0; i < 256; ++i) {
      const Colour& colour = options.palette.colours[i];
      rgb[3 * i] = colour.red;
      rgb[3 * i + 1] = colour.green;
      rgb[3 * i + 2] = colour.blue;
    }
    // An empty keyword means no text chunk, even when options.text holds something.
    const bool has_text = !options.text_keyword.empty();
    return png::start_png(writer_, width, rows_left_, rgb, !options.opaque,
                          has_text ? options.text_keyword.c_str() : nullptr,
                          has_text ? options.text.c_str() : nullptr) ||
           fail();
  }

  bool write_row(const std::uint8_t* row) override {
    if (!error_.empty()) return false;
    if (rows_left_ == 0) return fail("more rows than the image has");
    --rows_left_;
    return png::write_png_row(writer_, row) || fail();
  }

  bool finish() override {
    if (!error_.empty()) return false;
    // With a height of 3 and two rows written, rows_left_ is 1, so the PNG is not ended and the
    // caller learns that it is incomplete.
    if (rows_left_ != 0) return fail("the image is missing rows");
    return png::end_png(writer_) || fail();
  }

  const std::string& error() const override { return error_; }

 private:
  // Returns false in all cases so that callers can write `call || fail()`. Without a reason of its
  // own it takes the PNG writer's message, which must therefore be set before the call.
  bool fail(const char* why = nullptr) {
    if (error_.empty())
      error_ = std::string(NAME) + ": " + (why != nullptr ? why : writer_.message);
    return false;
  }

  png::PngWriter writer_;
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
  auto writer = std::make_unique<MemoryPngWriter>(out, height);
  if (!writer->start(width, options)) {
    error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace image
