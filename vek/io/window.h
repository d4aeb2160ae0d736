// A window on a stretch of a file: mapped where the system allows it, read otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vek/io/file.h"

namespace vek {

/// Files are walked in spans of this many bytes, each starting at a multiple of it: the size
/// of a huge page, so that a span the system caches as one huge page is mapped at one stroke.
constexpr std::size_t WINDOW_SPAN = std::size_t{2} << 20;

/// The offset at which the span after the one holding `offset` starts.
constexpr std::uint64_t next_span_start(std::uint64_t offset) {
  return (offset / WINDOW_SPAN + 1) * WINDOW_SPAN;
}

/// Bytes of a file seen through memory, one stretch at a time; only the current stretch is held.
class FileWindow {
 public:
  FileWindow() = default;
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;
  ~FileWindow() { (void)drop(); }

  /// Shows bytes `offset` to `offset` + `size` − 1, which must lie inside the file; false when
  /// they cannot be read. The bytes stay valid until the next show() or the window's end.
  bool show(File& file, std::uint64_t offset, std::size_t size);
  /// The bytes shown.
  const std::uint8_t* data() const { return data_; }

 private:
  // Unmaps what is shown; false when the system refuses.
  bool drop();

  const std::uint8_t* data_ = nullptr;
  void* mapping_ = nullptr;  // the pages mapped, from the start of the span holding data_
  std::size_t mapping_size_ = 0;
  std::unique_ptr<std::uint8_t[]> copy_;  // used where the file cannot be mapped
  std::size_t copy_size_ = 0;
};

}  // namespace vek
