#include "vek/write/batch_put.h"

#include <algorithm>

namespace vek {

namespace {

// A copy's part, in a buffer on the stack of the thread copying: 64 KiB, so that the threads of
// a batch touch little memory.
constexpr std::size_t CHUNK = 64 * 1024;

// The most copies made at once: the writes into one file take its lock in turn, so that beyond
// a few threads (measured on ext4: 2 to 4 halve the time of one) the others only wait, spinning.
constexpr unsigned MOST_AT_ONCE = 4;

// Copies each change's encoding from the file that holds it, several at once.
class CopyFromSource : public ChangeWriter {
 public:
  CopyFromSource(std::span<const File> sources, unsigned jobs) : sources_(sources), jobs_(jobs) {}

  PutStatus write(const BatchChange& change, File& vek, std::uint64_t at) override {
    std::uint8_t buffer[CHUNK];
    const File& source = sources_[change.source];
    for (std::uint64_t done = 0; done < change.length;) {
      const auto part =
          static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, change.length - done));
      const std::optional<std::size_t> got = source.read_at(buffer, part, change.source_at + done);
      if (!got || *got != part || !vek.write_at(buffer, part, at + done)) {
        return PutStatus::write_failed;
      }
      done += part;
    }
    return PutStatus::done;
  }

  const File* source_of(const BatchChange& change) const override {
    return &sources_[change.source];
  }

  // Each copy reads and writes bytes of its own, with positioned calls.
  unsigned parallel_writes() const override { return std::min(jobs_, MOST_AT_ONCE); }

 private:
  const std::span<const File> sources_;
  const unsigned jobs_;
};

}  // namespace

BatchResult put_batch(File& vek, std::uint64_t old_size, std::span<const File> sources,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots,
                      unsigned jobs, CommitWatch* watch) {
  CopyFromSource copy(sources, jobs);
  return commit_changes(vek, old_size, changes, slots, copy, watch);
}

BatchResult put_batch(File& vek, std::uint64_t old_size, const File& source,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots,
                      CommitWatch* watch) {
  return put_batch(vek, old_size, std::span<const File>(&source, 1), changes, slots, 1, watch);
}

}  // namespace vek
