// Importing the images without compression: PGM (P5, maxval 255) and RAW bytes.
#pragma once

#include "image/byte_input.h"
#include "image/import.h"

namespace image {

/// Decodes the PGM read from `input` into `out`; `path` names it in messages.
ImportResult import_pgm(ByteInput& input, const vek::File& file, const std::string& path,
                        Size expected, ImageOutput out);

/// Copies the first `expected` width × height bytes of `input` into `out`.
ImportResult import_raw(ByteInput& input, const vek::File& file, const std::string& path,
                        Size expected, ImageOutput out);

}  // namespace image
