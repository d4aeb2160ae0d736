#include "image/png_read.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace image::png {

namespace {

// Chunks libpng keeps for the caller (none are asked for), and the most memory a chunk it
// reads may take (a PLTE takes 768 bytes, a tRNS 256; image data is read in pieces).
constexpr png_uint_32 MOST_CHUNKS_KEPT = 8;
constexpr png_alloc_size_t LARGEST_CHUNK_READ = 64 * 1024;
// Text chunks kept when asked for: at most 2 MiB of them.
constexpr png_uint_32 MOST_TEXT_CHUNKS_KEPT = 32;

void keep_message(PngReader& reader, const char* text) {
  std::snprintf(reader.message, sizeof reader.message, "%s", text);
}

extern "C" void on_read_error(png_structp png, png_const_charp text) {
  keep_message(*static_cast<PngReader*>(png_get_error_ptr(png)), text);
  png_longjmp(png, 1);
}

extern "C" void on_read_warning(png_structp, png_const_charp) {
  // Warnings are about chunks libpng has dropped; the image is still whole.
}

// Fills the input buffer from the descriptor; false at the end of the file or on a failure.
bool refill(PngReader& reader) {
  for (;;) {
    const ssize_t got = ::read(reader.fd, reader.input, sizeof reader.input);
    if (got > 0) {
      reader.input_at = 0;
      reader.input_end = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) {
      char reason[128];
      char text[160];
      std::snprintf(text, sizeof text, "cannot be read: %s",
                    ::strerror_r(errno, reason, sizeof reason));
      png_error(reader.png, text);
    }
  }
}

extern "C" void on_png_read(png_structp png, png_bytep out, std::size_t size) {
  auto& reader = *static_cast<PngReader*>(png_get_io_ptr(png));
  if (reader.fd < 0) {
    if (reader.memory_size - reader.memory_at < size) png_error(png, "the file ends too soon");
    std::memcpy(out, reader.memory + reader.memory_at, size);
    reader.memory_at += size;
    return;
  }
  while (size > 0) {
    if (reader.input_at == reader.input_end && !refill(reader)) {
      png_error(png, "the file ends too soon");
    }
    std::size_t part = reader.input_end - reader.input_at;
    if (part > size) part = size;
    std::memcpy(out, reader.input + reader.input_at, part);
    reader.input_at += part;
    out += part;
    size -= part;
  }
}

// An image or a palette needs IHDR, PLTE, tRNS and the image data; every other chunk is
// skipped unread, so that a small file of many large (or compressed) text chunks costs no
// memory, and a chunk libpng still reads may not ask for more than a palette ever needs.
void ignore_unused_chunks(png_structp png) {
  static constexpr png_byte UNUSED[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, UNUSED, sizeof UNUSED / 5);
  png_set_chunk_cache_max(png, MOST_CHUNKS_KEPT);
  png_set_chunk_malloc_max(png, LARGEST_CHUNK_READ);
}

}  // namespace

bool open_png(PngReader& reader, PngHeader& header, bool keep_text) {
  reader.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_read_error, on_read_warning);
  if (reader.png == nullptr) {
    keep_message(reader, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(reader.png))) return false;
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) png_error(reader.png, "out of memory");
  png_set_read_fn(reader.png, &reader, on_png_read);
  ignore_unused_chunks(reader.png);
  if (keep_text) {
    // Text chunks are still read under the chunk size limit, and kept.
    static constexpr png_byte TEXT[] = "iTXt\0tEXt\0zTXt";
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_AS_DEFAULT, TEXT, sizeof TEXT / 5);
    // Editors add chunks of their own (ImageMagick three of dates) before or after ours.
    png_set_chunk_cache_max(reader.png, MOST_TEXT_CHUNKS_KEPT);
  }
  png_read_info(reader.png, reader.info);
  png_get_IHDR(reader.png, reader.info, &header.width, &header.height, &header.bit_depth,
               &header.colour_type, &header.interlace, nullptr, nullptr);
  header.has_trns = png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
  return true;
}

bool read_plte(PngReader& reader, std::uint8_t* rgb, int& count) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_colorp colours = nullptr;
  count = 0;
  if (png_get_PLTE(reader.png, reader.info, &colours, &count) == 0) count = 0;
  for (int i = 0; i < count && i < 256; ++i) {
    rgb[3 * i] = colours[i].red;
    rgb[3 * i + 1] = colours[i].green;
    rgb[3 * i + 2] = colours[i].blue;
  }
  return true;
}

bool read_palette_alpha(PngReader& reader, std::uint8_t* alpha) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  for (int i = 0; i < 256; ++i) alpha[i] = 255;
  png_bytep values = nullptr;
  int count = 0;
  if (png_get_tRNS(reader.png, reader.info, &values, &count, nullptr) != 0 && values != nullptr) {
    for (int i = 0; i < count && i < 256; ++i) alpha[i] = values[i];
  }
  return true;
}

bool set_up_8_bit_samples(PngReader& reader, std::size_t& row_bytes, int& channels) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  const int colour_type = png_get_color_type(reader.png, reader.info);
  const int bit_depth = png_get_bit_depth(reader.png, reader.info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    if (bit_depth < 8) png_set_packing(reader.png);
  } else {
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
      png_set_expand_gray_1_2_4_to_8(reader.png);
    }
    if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0) {
      png_set_tRNS_to_alpha(reader.png);
    }
  }
  png_read_update_info(reader.png, reader.info);
  row_bytes = png_get_rowbytes(reader.png, reader.info);
  channels = png_get_channels(reader.png, reader.info);
  return true;
}

bool read_png_row(PngReader& reader, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_row(reader.png, row, nullptr);
  return true;
}

bool set_up_stored_rows(PngReader& reader, std::size_t& row_bytes, std::uint64_t& rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  const int passes = png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  row_bytes = png_get_rowbytes(reader.png, reader.info);
  rows = std::uint64_t{png_get_image_height(reader.png, reader.info)} *
         static_cast<std::uint64_t>(passes);
  return true;
}

bool skip_rows(PngReader& reader, std::uint8_t* row, std::uint64_t rows) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  for (std::uint64_t i = 0; i < rows; ++i) png_read_row(reader.png, row, nullptr);
  return true;
}

bool finish_png(PngReader& reader, bool keep_text) {
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_read_end(reader.png, keep_text ? reader.info : nullptr);
  return true;
}

void close_png(PngReader& reader) {
  if (reader.png != nullptr) png_destroy_read_struct(&reader.png, &reader.info, nullptr);
  reader.png = nullptr;
  reader.info = nullptr;
}

}  // namespace image::png
