/*
 * Condenses an entry, or the whole file, into a short text to be compared for equality. Both
 * functions feed one running hash in a fixed order, so changing the order or the set of inputs
 * changes every version. The entry's version reads its bytes from the file, while the file's
 * relies on system metadata and the offset table alone.
 */
#include "vek_cli/serve/version.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace vek_cli::serve {

namespace {

// FNV-1a, 64 bits: a change of any byte changes the hash; no attacker picks the bytes against
// another program's save, so a cryptographic hash would buy nothing here.
class Fnv {
 public:
  void add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash_ = (hash_ ^ data[i]) * 0x100000001b3ULL;
    }
  }
  // Low byte first and always eight bytes, so the result does not depend on the machine's byte
  // order: 258 goes in as 2, 1 and six zeros.
  void add_number(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    add(bytes, sizeof bytes);
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::optional<std::string> entry_version(const vek::File& file, const vek::Layout& layout,
                                         std::uint32_t offset,
                                         std::optional<std::uint64_t> stored) {
  Fnv fnv;
  fnv.add_number(offset);
  // All ones marks a broken entry, keeping it apart from one with a stored size of 0.
  fnv.add_number(stored ? *stored : ~std::uint64_t{0});
  const vek::RawImage image{layout.header.width, layout.header.height};
  // Never past the surveyed file size: offset 1000 with 50 stored bytes in a file of 1020 hashes
  // 20 bytes.
  const std::uint64_t end =
      std::min(layout.file_size, offset + (stored ? *stored : image.max_encoded_size()));
  std::uint8_t buffer[16 * 1024];
  for (std::uint64_t at = offset; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, end - at));
    const std::optional<std::size_t> got = file.read_at(buffer, want, at);
    if (!got) return std::nullopt;
    if (*got == 0) break;  // cut short under us: what is there is hashed
    fnv.add(buffer, *got);
    // A read may give less than was asked for, so the next one starts after what really came.
    at += *got;
  }
  return fnv.hex();
}

std::optional<std::string> file_version(const vek::File& file, const vek::Layout& layout) {
  struct stat st {};
  if (::fstat(file.descriptor(), &st) != 0) return std::nullopt;
  Fnv fnv;
  // The inode tells a file replaced by another of the same size; the change time tells a write
  // whose modification time was set back.
  for (const std::uint64_t number :
       {std::uint64_t(st.st_ino), std::uint64_t(st.st_size), std::uint64_t(st.st_mtim.tv_sec),
        std::uint64_t(st.st_mtim.tv_nsec), std::uint64_t(st.st_ctim.tv_sec),
        std::uint64_t(st.st_ctim.tv_nsec), std::uint64_t(layout.header.entry_count)}) {
    fnv.add_number(number);
  }
  for (const std::uint32_t offset : layout.offsets) fnv.add_number(offset);
  return fnv.hex();
}

}  // namespace vek_cli::serve
