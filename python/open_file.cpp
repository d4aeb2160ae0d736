/*
 * Keeps one file open with its layout cached, and reports each way an operation can go wrong as a
 * Failure value. A successful open fills file_ and layout_, which the other operations then work
 * from. Reading calls hold mutex_ shared, while put and close hold it alone, and each takes it
 * before asking whether the file is still open. A put ends by reading the layout afresh, so later
 * reads follow the table as it stands in the file.
 */
#include "python/open_file.h"

#include <cerrno>
#include <mutex>

#include "vek/row_cursor.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/common/vek_input.h"

namespace vek_python {

namespace {

// A read shared lock of the file is taken by a reader, the exclusive lock by a writer, as the
// programs take them; a bounded wait gives up quietly once `wait` has passed.
vek_cli::VekInput open_input(const std::string& name, bool writable,
                             std::optional<std::chrono::milliseconds> wait) {
  const vek::LockKind kind = writable ? vek::LockKind::exclusive : vek::LockKind::shared;
  if (!wait) return vek_cli::read_vek(name, kind, {});
  return vek_cli::read_vek(name, kind, {}, *wait, [] { return false; });
}

}  // namespace

Failure OpenFile::words(FailureKind kind, const std::string& what) const {
  return {.kind = kind, .words = name_ + ": " + what};
}

// Takes no lock on mutex_, so it must have returned before other threads use the object. The name
// is stored first because words() puts it in front of its messages. file_ and layout_ are filled
// only after every refusal is ruled out; a failed open leaves them as they were.
std::optional<Failure> OpenFile::open(const std::string& name, bool writable,
                                      std::optional<std::chrono::milliseconds> wait) {
  name_ = name;
  writable_ = writable;
  vek_cli::VekInput input = open_input(name, writable, wait);
  if (input.lock_given_up) return words(FailureKind::locked, "in use by another program");
  if (!input.failure.empty()) {
    return Failure{.kind = FailureKind::system,
                   .words = name + ": " + input.failure,
                   .error = errno != 0 ? errno : EIO};
  }
  if (!input.refusal.empty()) return words(FailureKind::format, input.refusal);
  if (!input.broken.empty()) return words(FailureKind::format, input.broken);
  file_ = std::move(input.file);
  layout_ = std::move(input.layout);
  return std::nullopt;
}

// Returns a copy made under the lock, because put replaces layout_ and a reference would outlive
// the lock that protects it.
vek::Layout OpenFile::layout() const {
  const std::shared_lock hold(mutex_);
  return layout_;
}

vek::VekHeader OpenFile::header() const {
  const std::shared_lock hold(mutex_);
  return layout_.header;
}

bool OpenFile::closed() const {
  const std::shared_lock hold(mutex_);
  return !file_.is_open();
}

// Expects the caller to hold mutex_ already, shared or alone. Taking it here, or calling closed(),
// would lock it twice on one thread, which std::shared_mutex does not allow.
std::optional<Failure> OpenFile::usable(bool for_writing) const {
  if (!file_.is_open()) return Failure{.kind = FailureKind::closed, .words = "the file is closed"};
  if (for_writing && !writable_) {
    return words(FailureKind::value, "opened for reading; open it with mode \"r+\" to write");
  }
  return std::nullopt;
}

std::optional<Failure> OpenFile::read(std::uint16_t index, std::uint8_t* pixels) const {
  return read_many(index, 1, pixels);
}

// The shared lock is held for the whole run, so no put can change the file or the offsets between
// two entries. On a failure the rows decoded so far stay in `pixels`.
std::optional<Failure> OpenFile::read_many(std::uint16_t first, std::size_t count,
                                           std::uint8_t* pixels) const {
  const std::shared_lock hold(mutex_);
  if (std::optional<Failure> refused = usable(false)) return refused;
  const std::uint16_t width = layout_.header.width;
  // Widened before multiplying: 60000 × 60000 is 3.6 billion, more than a 32-bit int holds.
  const std::size_t size = std::size_t{width} * layout_.header.height;
  for (std::size_t i = 0; i < count; ++i) {
    // The cast wraps past 65535, so the caller must keep the whole range inside the table.
    const auto index = static_cast<std::uint16_t>(first + i);
    // The words of `vek check`: `entry N: ` and what the survey finds wrong.
    const std::string entry = "entry " + std::to_string(index) + ": ";
    if (std::string problem = vek::offset_problem(layout_, index); !problem.empty()) {
      return Failure{.kind = FailureKind::broken_entry, .words = entry + problem, .entry = index};
    }
    vek::RowCursor cursor(file_, layout_.file_size, width, layout_.offsets[index]);
    // Entries lie back to back: at 4 × 3 pixels size is 12, so entry 2 begins at byte 24 and its
    // second row at byte 28.
    std::uint8_t* row = pixels + i * size;
    for (std::uint32_t y = 0; y < layout_.header.height; ++y, row += width) {
      const vek::CursorStatus status = cursor.next_row(row);
      if (status == vek::CursorStatus::row) continue;
      // A failed read is the system's fault and carries errno; any other status than a row, before
      // the full height is reached, counts against the entry itself.
      if (status == vek::CursorStatus::read_failed) {
        return system_failure(name_ + ": cannot read: ", errno);
      }
      return Failure{
          .kind = FailureKind::broken_entry, .words = entry + cursor.problem(), .entry = index};
    }
  }
  return std::nullopt;
}

// Both results are set only on success and under one lock, so the survey and the layout describe
// the same state of the file.
std::optional<Failure> OpenFile::survey(vek::FileSurvey& out, vek::Layout& layout) const {
  const std::shared_lock hold(mutex_);
  if (std::optional<Failure> refused = usable(false)) return refused;
  std::optional<vek::FileSurvey> found = vek::survey_entries(file_, layout_);
  if (!found) return system_failure(name_ + ": cannot read: ", errno);
  out = std::move(*found);
  layout = layout_;
  return std::nullopt;
}

// Called by put with mutex_ held alone, since it moves the file's position and replaces layout_.
// The old layout stays until a new one has been read whole.
std::optional<Failure> OpenFile::reread_layout() {
  if (!file_.seek(0)) return system_failure(name_ + ": cannot read: ", errno);
  vek::LayoutRead read = vek::read_layout(file_);
  if (read.status == vek::LayoutStatus::read_failed) {
    return system_failure(name_ + ": cannot read: ", errno);
  }
  if (read.status == vek::LayoutStatus::broken) return words(FailureKind::format, read.problem);
  layout_ = std::move(read.layout);
  return std::nullopt;
}

std::optional<Failure> OpenFile::put(std::uint16_t index, const std::vector<std::uint8_t>& pixels,
                                     vek::PutMode mode) {
  const std::unique_lock hold(mutex_);
  if (std::optional<Failure> refused = usable(true)) return refused;
  if (std::string problem = vek::offset_problem(layout_, index); !problem.empty()) {
    return words(FailureKind::broken_entry, "entry " + std::to_string(index) + ": " + problem);
  }
  // What `vek put` reads the picture into: a scratch RAW file that can be read twice.
  vek::File raw = vek::File::open_scratch();
  if (!raw.is_open()) {
    return system_failure(name_ + ": cannot make a scratch file in /tmp: ", errno);
  }
  // The write leaves the position at the end, so it goes back to the start for put_entry to read
  // the picture.
  if (!raw.write(pixels.data(), pixels.size()) || !raw.seek(0)) {
    return system_failure(name_ + ": cannot use a scratch file in /tmp: ", errno);
  }
  const vek::PutResult result = vek::put_entry(file_, layout_, index, raw, mode);
  // Done whatever the result, so that layout_ comes from the file even after a put that failed.
  // The put's own failure comes first; the reread's is returned only when the put was done.
  const std::optional<Failure> reread = reread_layout();
  if (result.status == vek::PutStatus::done) return reread;
  // Starts as a system failure and is narrowed below for the outcomes a caller can act on. The
  // error number comes from the result, as the reread may have changed errno since.
  Failure failure = words(FailureKind::system, vek_cli::put_failure(result, index));
  failure.entry = index;
  failure.error = result.error != 0 ? result.error : EIO;
  if (result.status == vek::PutStatus::no_room) {
    failure.kind = FailureKind::no_room;
    failure.needs = result.needs;
    failure.room = result.room;
  } else if (result.status == vek::PutStatus::overlapped) {
    failure.kind = FailureKind::overlap;
  } else if (result.status == vek::PutStatus::out_of_reach) {
    failure.kind = FailureKind::value;
  }
  return failure;
}

// Taking the lock alone waits for running reads to end. Closing again is no failure: a file that
// is not open returns nothing.
std::optional<Failure> OpenFile::close() {
  const std::unique_lock hold(mutex_);
  if (!file_.is_open()) return std::nullopt;
  if (!file_.close()) return system_failure(name_ + ": cannot write: ", errno);
  return std::nullopt;
}

}  // namespace vek_python
