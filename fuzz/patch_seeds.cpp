#include "patch_seeds.h"

#include "vek_cli/patch/patch_builder.h"

namespace vek::fuzz {

void make_patch_seeds(
    const std::function<void(const std::string& target, const vek::test::Bytes& data)>& seed) {
  // Patches of 0, 1 and 3 changed entries of small files.
  for (const unsigned changed : {0u, 1u, 3u}) {
    vek::Layout layout;
    layout.header = {12, 5, 4};
    vek_cli::PatchBuilder builder(layout);
    const std::vector<vek::test::Bytes> pictures = vek::test::sample_images(12, 5, 2 * changed, 3);
    for (unsigned i = 0; i < changed; ++i) {
      (void)builder.add(static_cast<std::uint16_t>(i), pictures[2 * i], pictures[2 * i + 1]);
    }
    const std::vector<std::uint8_t> bytes = vek_cli::encode_patch(builder.patch());
    seed("patch", vek::test::Bytes(bytes.begin(), bytes.end()));
  }
  // Entries retouched a little, kept as changes of their bases' encodings, with index gaps of
  // one, two and three varint bytes.
  vek::Layout layout;
  layout.header = {40, 12, 20000};
  vek_cli::PatchBuilder builder(layout);
  const vek::test::Bytes base = vek::test::sample_image(40, 12, 5);
  for (const std::uint16_t index : {0, 70, 9000}) {
    vek::test::Bytes now = base;
    now[40 * 3 + index % 40] ^= 0x5A;
    (void)builder.add(index, base, now);
  }
  const std::vector<std::uint8_t> bytes = vek_cli::encode_patch(builder.patch());
  seed("patch", vek::test::Bytes(bytes.begin(), bytes.end()));
}

}  // namespace vek::fuzz
