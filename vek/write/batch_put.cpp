#include "vek/write/batch_put.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "vek/write/slots.h"

namespace vek {

namespace {

constexpr std::size_t CHUNK = 256 * 1024;

// The batch under way: its steps, and what it has left so far.
class Batch {
 public:
  Batch(File& vek, const File& source, std::vector<BatchChange>& changes,
        const std::vector<std::uint16_t>& slots, BatchResult& result)
      : vek_(vek), source_(source), changes_(changes), slots_(slots), result_(result) {}

  std::uint64_t old_size = 0;
  std::uint64_t final_size = 0;  // the grown copies stay; the copies of those in place go
  std::uint64_t copies_end = 0;

  BatchResult& run() {
    if (!note(vek_.reserve(copies_end))) return failed(Leftover::nothing);
    for (const BatchChange& change : changes_) {
      if (!copy(change, change.copy_at)) return failed(cut_back());
    }
    if (!note(flush())) return failed(cut_back());
    if (!point_all(false)) return failed(point_back_after_failure());
    if (!in_place_any()) return finish();
    for (const BatchChange& change : changes_) {
      if (change.in_place && !copy(change, change.offset)) return failed(Leftover::moved);
    }
    if (!note(flush())) return failed(Leftover::moved);
    if (!point_all(true)) return failed(Leftover::copies);
    return finish();
  }

 private:
  BatchResult& failed(Leftover left) {
    result_.status = PutStatus::write_failed;
    result_.left = left;
    return result_;
  }

  BatchResult& finish() {
    if (final_size == copies_end) return result_;
    // Should the flush after the cut fail, a crash could at worst bring back bytes no slot names.
    if (!note(vek_.truncate_to(final_size))) return failed(Leftover::untrimmed);
    (void)flush();
    return result_;
  }

  bool note(bool ok) {
    if (!ok && result_.error == 0) result_.error = errno;
    return ok;
  }

  // Flushes the file, noting a failure: after one, what the disk holds is not known, whatever
  // the file reads as.
  bool flush() {
    if (vek_.sync()) return true;
    result_.flush_failed = true;
    return false;
  }

  bool in_place_any() const {
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const BatchChange& change) { return change.in_place; });
  }

  // Copies the change's encoding from the source to `at` in the VEK file.
  bool copy(const BatchChange& change, std::uint64_t at) {
    if (!buffer_) buffer_.reset(new std::uint8_t[CHUNK]);
    for (std::uint64_t done = 0; done < change.length;) {
      const auto part =
          static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, change.length - done));
      const std::optional<std::size_t> got =
          source_.read_at(buffer_.get(), part, change.source_at + done);
      if (!got || *got != part) return note(false);
      if (!note(vek_.write_at(buffer_.get(), part, at + done))) return false;
      done += part;
    }
    return true;
  }

  // Points the slots of every change at its copy, or (`back`) those in place at their place,
  // then flushes. pointed_ counts the changes whose slots were all written.
  bool point_all(bool back) {
    for (pointed_ = 0; pointed_ < changes_.size(); ++pointed_) {
      const BatchChange& change = changes_[pointed_];
      if (back && !change.in_place) continue;
      std::size_t written = 0;
      const std::uint64_t at = back ? change.offset : change.copy_at;
      if (!note(point_slots(vek_, slots_of(change), change.slot_count, at, written))) {
        partly_ = written;
        return false;
      }
    }
    return note(flush());
  }

  const std::uint16_t* slots_of(const BatchChange& change) const {
    return slots_.data() + change.slots_at;
  }

  Leftover cut_back() {
    if (!note(vek_.truncate_to(old_size))) return Leftover::tail;
    (void)flush();
    return Leftover::nothing;
  }

  // After the slots could not all be pointed at the copies: the old images are still whole in
  // place, so the slots go back to them, and the copies are dropped.
  Leftover point_back_after_failure() {
    for (std::size_t i = 0; i <= pointed_ && i < changes_.size(); ++i) {
      const BatchChange& change = changes_[i];
      const std::size_t count = i < pointed_ ? change.slot_count : partly_;
      std::size_t written = 0;
      if (!point_slots(vek_, slots_of(change), count, change.offset, written)) {
        return Leftover::maybe_moved;
      }
    }
    if (!flush()) return Leftover::maybe_moved;
    return cut_back();
  }

  File& vek_;
  const File& source_;
  std::vector<BatchChange>& changes_;
  const std::vector<std::uint16_t>& slots_;
  BatchResult& result_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pointed_ = 0;  // changes whose slots the last point_all() wrote whole
  std::size_t partly_ = 0;   // slots of the next one it wrote before failing
};

}  // namespace

BatchResult put_batch(File& vek, std::uint64_t old_size, const File& source,
                      std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots) {
  BatchResult result;
  // The copies lie past the old end and past every write in place; the grown ones first, so
  // that cutting off the others leaves them.
  std::uint64_t base = old_size;
  for (const BatchChange& change : changes) {
    if (change.in_place) base = std::max(base, change.offset + change.length);
  }
  std::uint64_t at = base;
  for (const bool in_place : {false, true}) {
    for (BatchChange& change : changes) {
      if (change.in_place != in_place) continue;
      change.copy_at = at;
      if (at > SLOT_LIMIT) {
        result.status = PutStatus::out_of_reach;
        return result;
      }
      at += change.length;
    }
    if (!in_place) result.copies_at = base;
  }
  Batch batch(vek, source, changes, slots, result);
  batch.old_size = old_size;
  batch.copies_end = at;
  batch.final_size = base;
  for (const BatchChange& change : changes) {
    if (!change.in_place) batch.final_size += change.length;
  }
  return batch.run();
}

}  // namespace vek
