#include "vek/io/window.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "vek/io/io_hook.h"

namespace vek {

namespace {

// The largest stretch of a scratch file read rather than mapped.
constexpr std::size_t SCRATCH_READ_LIMIT = std::size_t{64} << 10;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Maps `length` bytes of the file from `start`, a multiple of WINDOW_SPAN, at an address that
// is a multiple of it too: only then can a huge page of the file's cache be mapped whole. Gives
// MAP_FAILED, with nothing left mapped, when that cannot be done.
void* map_span_aligned(int fd, std::uint64_t start, std::size_t length) {
  // The mapping takes whole pages; its end is where the reservation after it begins.
  const std::size_t mapped_length = (length + page_size() - 1) / page_size() * page_size();
  const std::size_t reserved_length = mapped_length + WINDOW_SPAN;
  void* reserved = ::mmap(nullptr, reserved_length, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return MAP_FAILED;
  auto* const low = static_cast<std::uint8_t*>(reserved);
  auto* const high = low + reserved_length;
  const std::size_t skip =
      (WINDOW_SPAN - reinterpret_cast<std::uintptr_t>(low) % WINDOW_SPAN) % WINDOW_SPAN;
  std::uint8_t* const at = low + skip;
  std::uint8_t* const end = at + mapped_length;
  void* mapped =
      ::mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, static_cast<off_t>(start));
  if (mapped == MAP_FAILED) {
    (void)::munmap(low, reserved_length);  // all of it was ours: nothing more can be done
    return MAP_FAILED;
  }
  // The reservation around the mapping is handed back; should that fail, so does the window,
  // rather than leave address space behind at every window.
  if ((skip != 0 && ::munmap(low, skip) != 0) ||
      (end < high && ::munmap(end, static_cast<std::size_t>(high - end)) != 0)) {
    (void)::munmap(low, reserved_length);
    return MAP_FAILED;
  }
  // Pages of the span not yet cached are then read in as one huge page. This is advice only:
  // where the system has no huge pages for files it refuses, and the pages come in small.
  (void)::madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

}  // namespace

bool FileWindow::show(File& file, std::uint64_t offset, std::size_t size) {
  if (!drop()) return false;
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
  // A small stretch of a scratch file, which no other program can change, is read instead:
  // its mapping takes six system calls, and each unmapping interrupts every other thread of
  // the process, which costs more than the copy when many threads each show small pictures.
  const bool read_instead = file.is_scratch() && size <= SCRATCH_READ_LIMIT;
  if (!read_instead && step_fails(IoStep::read)) return false;
  void* mapped =
      read_instead ? MAP_FAILED : map_span_aligned(file.descriptor(), start, lead + size);
  if (mapped != MAP_FAILED) {
    mapping_ = mapped;
    mapping_size_ = lead + size;
    data_ = static_cast<const std::uint8_t*>(mapped) + lead;
    reach(IoPoint::window_shown);
    return true;
  }
  if (copy_size_ < size) {
    // Failure to get the buffer is a failure to read, not an exception.
    copy_.reset(new (std::nothrow) std::uint8_t[size]);
    copy_size_ = copy_ ? size : 0;
    if (!copy_) return false;
  }
  if (!file.seek(offset) || file.read(copy_.get(), size) != size) return false;
  data_ = copy_.get();
  reach(IoPoint::window_shown);
  return true;
}

bool FileWindow::drop() {
  const bool unmapped = mapping_ == nullptr || ::munmap(mapping_, mapping_size_) == 0;
  mapping_ = nullptr;
  data_ = nullptr;
  return unmapped;
}

}  // namespace vek
