// Reading a patch from arbitrary bytes: a patch or a refusal, never a crash or a leak; a patch
// taken is written back byte for byte. The bytes are tried as they come, which the checksum
// refuses almost always, and again with the signature, version, length and checksum made
// right, so that the records and encodings behind them are tried too.
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "vek/format.h"
#include "vek_cli/patch/patch_file.h"
#include "vek_cli/patch/pictures.h"

using vek::fuzz::check;

namespace {

void try_patch(const std::vector<std::uint8_t>& bytes) {
  const vek_cli::PatchRead read = vek_cli::decode_patch(bytes);
  if (!read.ok) {
    check(!read.refusal.empty(), "a refusal says why");
    return;
  }
  check(vek_cli::encode_patch(read.patch) == bytes, "a patch taken writes back as it was");
  // Pictures of a size a file could hold here are decoded; a refusal is all there is to see.
  const vek::RawImage image{read.patch.header.width, read.patch.header.height};
  if (image.size() > (std::uint64_t{1} << 20)) return;
  std::vector<std::uint8_t> pixels;
  for (const vek_cli::PatchEntry& entry : read.patch.entries) {
    // A frame kept as a change of the base's is tried against a picture of zeros.
    const std::vector<std::uint8_t> base(entry.from_base ? image.size() : 0);
    const auto encoding = vek_cli::checked_encoding(read.patch, entry, base, pixels);
    if (encoding) check(encoding->size() == entry.encoded_length, "an encoding of its length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  try_patch(bytes);
  if (size < vek_cli::PATCH_HEAD_SIZE + vek_cli::PATCH_TRAILER_SIZE) return 0;
  std::memcpy(bytes.data(), vek_cli::PATCH_SIGNATURE.data(), vek_cli::PATCH_SIGNATURE.size());
  vek::store_u16(bytes.data() + 8, vek_cli::PATCH_VERSION);
  for (int i = 0; i < 8; ++i)
    bytes[32 + i] = static_cast<std::uint8_t>(std::uint64_t{size} >> (8 * i));
  const std::uint64_t checksum = XXH3_64bits(bytes.data(), size - vek_cli::PATCH_TRAILER_SIZE);
  for (int i = 0; i < 8; ++i) {
    bytes[size - vek_cli::PATCH_TRAILER_SIZE + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
  }
  try_patch(bytes);
  return 0;
}
