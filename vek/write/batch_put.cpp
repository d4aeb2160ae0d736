#include "vek/write/batch_put.h"

#include <algorithm>
#include <memory>

namespace vek {

namespace {

constexpr std::size_t CHUNK = 256 * 1024;

// Copies each change's encoding from the file that holds them.
class CopyFromSource : public ChangeWriter {
 public:
  explicit CopyFromSource(const File& source) : source_(source) {}

  PutStatus write(const BatchChange& change, File& vek, std::uint64_t at) override {
    if (!buffer_) buffer_.reset(new std::uint8_t[CHUNK]);
    for (std::uint64_t done = 0; done < change.length;) {
      const auto part =
          static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, change.length - done));
      const std::optional<std::size_t> got =
          source_.read_at(buffer_.get(), part, change.source_at + done);
      if (!got || *got != part || !vek.write_at(buffer_.get(), part, at + done)) {
        return PutStatus::write_failed;
      }
      done += part;
    }
    return PutStatus::done;
  }

  const File* source() const override { return &source_; }

 private:
  const File& source_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace

BatchResult put_batch(File& vek, std::uint64_t old_size, const File& source,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots,
                      CommitWatch* watch) {
  CopyFromSource copy(source);
  return commit_changes(vek, old_size, changes, slots, copy, watch);
}

}  // namespace vek
