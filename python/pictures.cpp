/*
 * Converts between palette indices and colours for pictures held in memory. Drawing is a plain
 * table lookup, but mapping colours to indices goes the long way round: the samples become a PNG
 * in a scratch file, which the image import then reads. Two small adapters let that import take
 * the entry's present rows from memory and leave its decoded rows there.
 */
#include "python/pictures.h"

#include <png.h>

#include <cerrno>
#include <cstring>

#include "image/import.h"
#include "vek/io/file.h"

namespace vek_python {

namespace {

// What a picture is called in the import's words.
constexpr const char* PICTURE = "picture";

// The rows an import decodes, one after another into memory.
class RowsInMemory : public image::RowSink {
 public:
  // `to` must have room for `width` bytes for every row the import delivers; no end is checked
  // here.
  RowsInMemory(std::uint8_t* to, std::uint32_t width) : at_(to), width_(width) {}
  bool take_row(const std::uint8_t* row) override {
    std::memcpy(at_, row, width_);
    at_ += width_;
    return true;
  }

 private:
  std::uint8_t* at_;
  std::uint32_t width_;
};

// The entry's pixels now, from memory.
class CurrentInMemory : public image::CurrentRows {
 public:
  // left_ counts down from the height, so a request past the last row gets false instead of
  // reading beyond the buffer.
  CurrentInMemory(const std::uint8_t* from, std::uint32_t width, std::uint32_t height)
      : at_(from), width_(width), left_(height) {}
  bool next_row(std::uint8_t* row) override {
    if (left_ == 0) return false;
    std::memcpy(row, at_, width_);
    at_ += width_;
    --left_;
    return true;
  }

 private:
  const std::uint8_t* at_;
  std::uint32_t width_;
  std::uint32_t left_;
};

// The picture as a PNG of its own samples, 8 bits each, the way an editor saves it: the form
// `vek put` reads, so that every colour rule is the import's.
std::optional<std::vector<std::uint8_t>> as_png(const ColourPicture& picture) {
  // Indexed by channels - 1, so 3 channels pick PNG_FORMAT_RGB; the count must be from 1 to 4.
  static constexpr png_uint_32 FORMATS[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                            PNG_FORMAT_RGBA};
  png_image made{};
  made.version = PNG_IMAGE_VERSION;
  made.width = picture.width;
  made.height = picture.height;
  made.format = FORMATS[picture.channels - 1];
  png_alloc_size_t size = 0;
  // With no buffer given, libpng only works out the size needed; the second call writes the bytes.
  // The row stride of 0 means that rows are packed without padding.
  if (!png_image_write_to_memory(&made, nullptr, &size, 0, picture.samples, 0, nullptr)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&made, bytes.data(), &size, 0, picture.samples, 0, nullptr)) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

// `palette` is changed only when loading succeeds.
std::optional<Failure> load_palette(const std::string& name, image::Palette& palette) {
  std::string error;
  std::optional<image::Palette> loaded = image::load_palette(name, error);
  if (!loaded) return Failure{.kind = FailureKind::format, .words = error};
  palette = std::move(*loaded);
  return std::nullopt;
}

// Colour i takes the three bytes from 3 × i, so colour 2 comes from bytes 6, 7 and 8; `rgb` must
// cover the whole palette.
image::Palette palette_of(const std::uint8_t* rgb, std::string name) {
  image::Palette palette;
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    palette.colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
  palette.name = std::move(name);
  return palette;
}

void draw_rgba(const std::uint8_t* indices, std::size_t count, const image::Palette& palette,
               bool opaque, std::uint8_t* rgba) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    // A blank pixel still gets the colour of index 0 and only its alpha is 0: indices 0 and 5 give
    // alphas 0 and 255 when not opaque.
    const image::Colour& colour = palette.colours[indices[i]];
    rgba[0] = colour.red;
    rgba[1] = colour.green;
    rgba[2] = colour.blue;
    // The export's tRNS chunk: index 0 is blank unless the picture is drawn opaque.
    rgba[3] = indices[i] == 0 && !opaque ? 0 : 255;
  }
}

std::optional<Failure> map_colours(const ColourPicture& picture, const image::Palette& palette,
                                   bool nearest, const std::uint8_t* current, std::uint8_t* indices,
                                   std::vector<std::string>& notes) {
  const std::optional<std::vector<std::uint8_t>> png = as_png(picture);
  if (!png) return Failure{.kind = FailureKind::value, .words = "cannot make a PNG of the picture"};
  vek::File file = vek::File::open_scratch();
  // Rewound after writing, so that the import reads the PNG from its first byte.
  if (!file.is_open() || !file.write(png->data(), png->size()) || !file.seek(0)) {
    return system_failure("cannot use a scratch file in /tmp for the picture: ", errno);
  }
  image::ImportOptions how;
  how.palette = palette;
  how.nearest = nearest;
  // Declared out here because how.current points into it, so it has to live until the import has
  // returned.
  std::optional<CurrentInMemory> now;
  if (current != nullptr) how.current = &now.emplace(current, picture.width, picture.height);
  RowsInMemory rows(indices, picture.width);
  const image::ImportResult imported = image::import_image(
      file, PICTURE, how, {picture.width, picture.height}, image::ImageOutput(rows));
  if (imported.status == image::ImportStatus::write_failed) {
    return system_failure(imported.message + ": ", errno);
  }
  // Every remaining outcome but done is put down to the picture, as a value failure with the
  // import's own message. `notes` is replaced only on success.
  if (imported.status != image::ImportStatus::done) {
    return Failure{.kind = FailureKind::value, .words = imported.message};
  }
  notes = image::import_notes(PICTURE, imported);
  return std::nullopt;
}

}  // namespace vek_python
