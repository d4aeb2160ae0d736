// A picture of a project folder taken as it is decoded: compared with the encoding an entry
// holds, and written out only when it differs.
#pragma once

#include <cstdint>
#include <optional>

#include "image/decoded_rows.h"
#include "image/import.h"
#include "vek/checksum.h"
#include "vek/compare.h"
#include "vek/format.h"
#include "vek/io/file.h"

namespace vek_cli {

/// Takes a picture's rows as they are decoded and compares their canonical encoding with the
/// one a file holds. Given a RAW file, it keeps a picture that differs there whole, from the
/// file's start: from the first row that differs on, the rows before it decoded back from the
/// stored records, which are their encoding. So an unchanged picture is never written out. The
/// checksum of the picture's encoding is taken on the way, whatever the file holds.
class PictureRows : public image::RowSink {
 public:
  /// Compares the rows of `image` with the encoding `stored` holds from `offset`, through
  /// `match`; a picture that differs is kept in `raw` unless it is null. The files and the
  /// match must outlive the rows.
  PictureRows(vek::EncodingMatch& match, vek::File& stored, std::uint64_t offset,
              const vek::RawImage& image, vek::File* raw);

  /// Takes the next row; false when a changed picture cannot be written (errno says why) or
  /// its first rows cannot be read back (read_error() says why).
  bool take_row(const std::uint8_t* row) override;
  /// Writes what is left of a changed picture, once every row is taken.
  bool finish();

  /// Whether every row taken encodes to what the file holds.
  bool same() const { return match_.same() && read_error_ == 0; }
  /// The checksum of the canonical encoding of the rows taken (vek/checksum.h).
  std::uint64_t checksum() const { return checksum_.value(); }
  /// The errno of a failure to read the stored encoding; 0 when there was none.
  int read_error() const { return read_error_; }

 private:
  bool start_keeping();

  vek::EncodingMatch& match_;
  vek::File& stored_;
  std::uint64_t offset_;
  vek::RawImage image_;
  vek::File* raw_;
  std::optional<image::DecodedRows> kept_;
  int read_error_ = 0;
  vek::EncodingChecksum checksum_;
};

}  // namespace vek_cli
