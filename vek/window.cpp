#include "vek/window.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vek {

bool FileWindow::show(File& file, std::uint64_t offset, std::size_t size) {
  drop();
  if (size == 0) {
    data_ = reinterpret_cast<const std::uint8_t*>(this);  // any valid address; nothing is read
    return true;
  }
  // Mapping spares the copy a read would make. (Asking for all pages at once, MAP_POPULATE,
  // measured slower than letting the faults map them a few dozen at a time.)
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = offset / page * page;
  const std::size_t lead = static_cast<std::size_t>(offset - start);
  void* mapped = ::mmap(nullptr, lead + size, PROT_READ, MAP_PRIVATE, file.descriptor(),
                        static_cast<off_t>(start));
  if (mapped != MAP_FAILED) {
    mapping_ = mapped;
    mapping_size_ = lead + size;
    data_ = static_cast<const std::uint8_t*>(mapped) + lead;
    return true;
  }
  if (copy_size_ < size) {
    copy_.reset(new std::uint8_t[size]);
    copy_size_ = size;
  }
  if (!file.seek(offset) || file.read(copy_.get(), size) != size) return false;
  data_ = copy_.get();
  return true;
}

void FileWindow::drop() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace vek
