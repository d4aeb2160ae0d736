#include "vek/window.h"

#include <sys/mman.h>
#include <unistd.h>

#include "vek/io_hook.h"

namespace vek {

namespace {

// Maps `length` bytes of the file from `start`, a multiple of WINDOW_SPAN, at an address that
// is a multiple of it too: only then can a huge page of the file's cache be mapped whole.
void* map_span_aligned(int fd, std::uint64_t start, std::size_t length) {
  void* reserved = ::mmap(nullptr, length + WINDOW_SPAN, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return MAP_FAILED;
  auto* const low = static_cast<std::uint8_t*>(reserved);
  auto* const high = low + length + WINDOW_SPAN;
  const std::size_t skip =
      (WINDOW_SPAN - reinterpret_cast<std::uintptr_t>(low) % WINDOW_SPAN) % WINDOW_SPAN;
  std::uint8_t* const at = low + skip;
  void* mapped =
      ::mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(start));
  if (mapped == MAP_FAILED) {
    ::munmap(low, length + WINDOW_SPAN);
    return MAP_FAILED;
  }
  // Pages of the span not yet cached are then read in as one huge page.
  ::madvise(mapped, length, MADV_HUGEPAGE);
  // The reservation around the mapping is handed back.
  if (skip != 0) ::munmap(low, skip);
  ::munmap(at + length, static_cast<std::size_t>(high - (at + length)));
  return mapped;
}

}  // namespace

bool FileWindow::show(File& file, std::uint64_t offset, std::size_t size) {
  drop();
  if (size == 0) {
    data_ = reinterpret_cast<const std::uint8_t*>(this);  // any valid address; nothing is read
    return true;
  }
  // Mapping spares the copy a read would make. The mapping starts where the span does; the
  // bytes before `offset` are not touched, so they cost nothing unless they share a huge page
  // with the bytes shown. (Asking for all pages at once, MAP_POPULATE, measured slower than
  // letting the faults map them.)
  const std::uint64_t start = offset / WINDOW_SPAN * WINDOW_SPAN;
  const std::size_t lead = static_cast<std::size_t>(offset - start);
  void* mapped = map_span_aligned(file.descriptor(), start, lead + size);
  if (mapped != MAP_FAILED) {
    mapping_ = mapped;
    mapping_size_ = lead + size;
    data_ = static_cast<const std::uint8_t*>(mapped) + lead;
    reach(IoPoint::window_shown);
    return true;
  }
  if (copy_size_ < size) {
    copy_.reset(new std::uint8_t[size]);
    copy_size_ = size;
  }
  if (!file.seek(offset) || file.read(copy_.get(), size) != size) return false;
  data_ = copy_.get();
  reach(IoPoint::window_shown);
  return true;
}

void FileWindow::drop() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace vek
