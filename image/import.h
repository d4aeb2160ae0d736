// Reading an image file back as byte values: a PNG's colours mapped to indices of the target
// palette (its own indices kept when its palette agrees), a PGM's samples, or RAW bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/colour_mapper.h"
#include "image/palette.h"
#include "image/repeated_colours.h"
#include "image/writer.h"
#include "vek/io/file.h"

namespace image {

/// Width and height of an image.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// How an import ended.
enum class ImportStatus {
  done,
  wrong_size,  ///< the image is not of the size asked for: `found` says what it is
  refused,     ///< not an image vek reads, broken, 16-bit, a colour not in the palette, ...
  write_failed,
};

/// The pixels the entry an image goes into holds now, row by row from the top: where a colour
/// belongs to several palette indices, a pixel keeps the entry's index when that has its colour.
class CurrentRows {
 public:
  virtual ~CurrentRows() = default;
  /// Writes the next row, of the image's width, to `row`; false when no more rows are known
  /// (the entry is broken there, say), and the rows from there on go by the lowest index.
  virtual bool next_row(std::uint8_t* row) = 0;
};

/// How to read an image.
struct ImportOptions {
  /// The kind the user named; empty: told by the file's signature, RAW for a name in `.raw`.
  std::optional<ImageFormat> format;
  /// The palette a PNG's colours are looked up in; its name is used in messages.
  Palette palette = grey_palette();
  /// A colour the palette lacks takes the nearest palette colour, and alpha below 128 is blank.
  bool nearest = false;
  /// The VEK file being written, if any: refused as an image, by device and inode.
  const vek::File* vek_file = nullptr;
  /// The entry's pixels now, read as the image's rows come; null for a new entry (pack,
  /// unsheet), whose repeated colours go by the lowest index other than 0.
  CurrentRows* current = nullptr;
};

/// The result of an import.
struct ImportResult {
  ImportStatus status = ImportStatus::refused;
  Size found;  ///< the image's own size, where its header was read
  /// What is wrong, naming the file: for `refused` and `write_failed`, and for `wrong_size`
  /// (`IMAGE is W x H`); empty when done.
  std::string message;
  /// What `--nearest` did; all zero without it.
  NearestSummary nearest;
  /// The repeated colours resolved away from the entry's own index (every one, without an
  /// entry), by the index they took.
  std::vector<RepeatResolved> repeated;
};

/// Takes the rows of a decoded image, top to bottom, as they are decoded.
class RowSink {
 public:
  virtual ~RowSink() = default;
  /// Takes the next row, of the image's width; false when it cannot (errno says why).
  virtual bool take_row(const std::uint8_t* row) = 0;
};

/// Where an import puts the image it decodes: a RAW file, from its position, or a sink that
/// takes its rows in order (a sink is given an interlaced image's rows once all are decoded).
/// Made from either without saying so, as each is an output.
struct ImageOutput {
  /// Into a RAW file.
  ImageOutput(vek::File& file) : raw(&file) {}
  /// Into a sink.
  ImageOutput(RowSink& rows) : sink(&rows) {}
  vek::File* raw = nullptr;
  RowSink* sink = nullptr;
};

/// Decodes the image at `path` into `out`: `expected`.height rows of `expected`.width byte
/// values, nothing else (into a RAW file, from its position). PNG (by its signature) and PGM (`P5`,
/// maxval 255, by its header) are read whatever their name; RAW bytes only when `options.format`
/// says so or the name ends in `.raw`; any other file is refused, naming its kind when it is
/// a common one. Memory stays bounded whatever the image's size.
ImportResult import_image(const std::string& path, const ImportOptions& options, Size expected,
                          ImageOutput out);

/// The same for a file already open at its start (a request's body in a scratch file, say);
/// `name` stands for it in messages and tells RAW by its suffix.
ImportResult import_image(vek::File& input, const std::string& name, const ImportOptions& options,
                          Size expected, ImageOutput out);

/// The line that tells what `--nearest` did to the image `name`, without the program's
/// prefix: `IMAGE: 312 pixels of 7 colours mapped to their nearest palette colour (largest
/// difference ΔE 4.2)`; empty when it mapped no pixel.
std::string nearest_summary_line(const std::string& name, const NearestSummary& summary);

/// The lines that tell what an import done did to the image `name` beyond taking its colours
/// (the nearest colours taken, repeated colours resolved), without the program's prefix.
std::vector<std::string> import_notes(const std::string& name, const ImportResult& result);

}  // namespace image
