#include "vek/write/commit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "vek/format.h"
#include "vek/threads.h"
#include "vek/write/slots.h"

namespace vek {

namespace {

// The commit under way: its steps, and what it has left so far.
class Commit {
 public:
  Commit(File& vek, std::vector<BatchChange>& changes, const std::vector<std::uint16_t>& slots,
         ChangeWriter& writer, BatchResult& result)
      : vek_(vek), changes_(changes), slots_(slots), writer_(writer), result_(result) {}

  std::uint64_t old_size = 0;
  std::uint64_t final_size = 0;  // the grown copies stay; the copies of those in place go
  std::uint64_t copies_end = 0;

  BatchResult& run() {
    // The disk space for the copies is taken before anything is written, so that a full disk
    // or a file size limit stops the commit while the file is untouched.
    if (!note(vek_.reserve(copies_end))) return failed(Leftover::nothing);
    if (!write_all(false)) return failed(cut_back());
    if (!note(flush())) return failed(cut_back());
    if (!point_all(false)) return failed(point_back_after_failure());
    if (!in_place_any()) return finish();
    // The copies stand in for the entries in place while their places are rewritten.
    if (!write_all(true)) return failed(Leftover::moved);
    if (!note(flush())) return failed(Leftover::moved);
    if (!point_all(true)) return failed(Leftover::copies);
    return finish();
  }

 private:
  // A failure to read the image keeps its own status; any other is a failure to write.
  BatchResult& failed(Leftover left) {
    if (result_.status == PutStatus::done) result_.status = PutStatus::write_failed;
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

  // Keeps the first failure's cause; later calls made to clean up do not replace it.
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

  // Writes the copy of every change, or (`in_place`) the encoding of each one in place over its
  // place, on as many threads as the writer allows. Once a write fails no other starts; the
  // first failure's status and errno are kept.
  bool write_all(bool in_place) {
    const auto jobs = static_cast<unsigned>(std::max<std::size_t>(
        1, std::min<std::size_t>(writer_.parallel_writes(), changes_.size())));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex first_failure;
    run_on_threads(jobs, [&] {
      for (std::size_t i = next++; i < changes_.size() && !stopped; i = next++) {
        const BatchChange& change = changes_[i];
        if (in_place && !change.in_place) continue;
        const PutStatus written =
            writer_.write(change, vek_, in_place ? change.offset : change.copy_at);
        if (written == PutStatus::done) continue;
        const int error = errno;  // this thread's
        const std::lock_guard<std::mutex> hold(first_failure);
        if (!stopped.exchange(true)) {
          result_.status = written;
          if (result_.error == 0) result_.error = error;
        }
      }
    });
    return !stopped;
  }

  // Points the slots of every change at its copy, or (`back`) those in place at their place,
  // one 4-byte write each (a write that cannot tear), then flushes. pointed_ counts the changes
  // whose slots were all written, partly_ the slots of the next one written before a failure.
  bool point_all(bool back) {
    partly_ = 0;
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

  // Drops the copies past the old end, leaving the file as it was.
  Leftover cut_back() {
    if (!note(vek_.truncate_to(old_size))) return Leftover::tail;
    (void)flush();
    return Leftover::nothing;
  }

  // After the slots could not all be pointed at the copies: the old images are still whole in
  // place, so the slots that were go back to them, and the copies are dropped.
  Leftover point_back_after_failure() {
    if (pointed_ == 0 && partly_ == 0) return cut_back();  // no slot was written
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
  std::vector<BatchChange>& changes_;
  const std::vector<std::uint16_t>& slots_;
  ChangeWriter& writer_;
  BatchResult& result_;
  std::size_t pointed_ = 0;  // changes whose slots the last point_all() wrote whole
  std::size_t partly_ = 0;   // slots of the next one it wrote before failing
};

}  // namespace

BatchResult commit_changes(File& vek, std::uint64_t old_size, std::vector<BatchChange>& changes,
                           const std::vector<std::uint16_t>& slots, ChangeWriter& writer,
                           CommitWatch* watch) {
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
  if (watch != nullptr && !watch->before_first_write(vek, changes, slots, writer)) {
    result.status = PutStatus::held_back;
    return result;
  }
  Commit commit(vek, changes, slots, writer, result);
  commit.old_size = old_size;
  commit.copies_end = at;
  commit.final_size = base;
  for (const BatchChange& change : changes) {
    if (!change.in_place) commit.final_size += change.length;
  }
  return commit.run();
}

}  // namespace vek
