#include "vek_cli/patch/patch_builder.h"

#include <utility>

namespace vek_cli {

PatchBuilder::PatchBuilder(const vek::Layout& base, int level, PatchWriter* writer)
    : compressor_(level), writer_(writer) {
  patch_.header = base.header;
  patch_.header_checksum = header_checksum(base);
}

std::string PatchBuilder::add(std::uint16_t index, std::span<const std::uint8_t> base,
                              std::span<const std::uint8_t> now) {
  const vek::RawImage image{patch_.header.width, patch_.header.height};
  const std::vector<std::uint8_t> encoding = encode_picture(now, image);
  PatchEntry entry;
  entry.index = index;
  entry.base_checksum = picture_checksum(base);
  entry.new_checksum = new_picture_checksum(now);
  entry.encoded_length = static_cast<std::uint32_t>(encoding.size());
  // As a change of the base's encoding where that is smaller: an entry retouched here and
  // there takes a few bytes, not its whole picture again.
  entry.compressed = compressor_.compress(encoding);
  std::vector<std::uint8_t> from_base = compressor_.compress(encoding, encode_picture(base, image));
  if (entry.compressed.empty() || from_base.empty()) return "cannot compress it: out of memory";
  if (from_base.size() < entry.compressed.size()) {
    entry.compressed = std::move(from_base);
    entry.from_base = true;
  }
  if (writer_ != nullptr) {
    // A failed write is the writer's to tell (its problem()), once for the whole patch.
    (void)writer_->add(entry);
    return {};
  }
  patch_.entries.push_back(std::move(entry));
  return {};
}

}  // namespace vek_cli
