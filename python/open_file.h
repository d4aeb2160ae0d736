// A VEK file as a script holds it open: locked for its whole life (shared for reading,
// exclusive for update), its layout read once and again after each write. Every call gives a
// failure or nothing; none touches Python, so each runs with the GIL released.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "python/failure.h"
#include "vek/io/file.h"
#include "vek/survey.h"
#include "vek/write/put.h"

namespace vek_python {

/// The new pictures of a batch, each `width` × `height` bytes, by entry.
using BatchPictures = std::map<std::uint16_t, std::vector<std::uint8_t>>;

/// An open VEK file. Reads may run on many threads at once; a write or close waits for them.
class OpenFile {
 public:
  /// Opens `name` for reading (shared lock) or, `writable`, for update (exclusive lock),
  /// waiting for another program's lock without bound, or for `wait` at most.
  std::optional<Failure> open(const std::string& name, bool writable,
                              std::optional<std::chrono::milliseconds> wait);

  /// The name the file was opened by.
  const std::string& name() const { return name_; }
  /// The header and table as they are now.
  vek::Layout layout() const;
  /// The header's fields as they are now (a copy of no table: cheap for every read).
  vek::VekHeader header() const;
  /// Whether it was opened for update.
  bool writable() const { return writable_; }
  /// Whether close() was called.
  bool closed() const;

  /// Decodes entry `index` (below the entry count) into `pixels`, width × height bytes.
  std::optional<Failure> read(std::uint16_t index, std::uint8_t* pixels) const;
  /// Decodes entries [first, first + count) one after another into `pixels`.
  std::optional<Failure> read_many(std::uint16_t first, std::size_t count,
                                   std::uint8_t* pixels) const;
  /// Walks every entry, as `vek info` and `vek check` do.
  std::optional<Failure> survey(vek::FileSurvey& out, vek::Layout& layout) const;

  /// Puts `pixels` into entry `index` as `vek put` does, in `mode`.
  std::optional<Failure> put(std::uint16_t index, const std::vector<std::uint8_t>& pixels,
                             vek::PutMode mode);
  /// Puts every picture of `pictures` in one run of the commit protocol, as `vek import`
  /// does: all or nothing. Entries that share a place are given one picture; without `grow`
  /// each must fit its entry's room.
  std::optional<Failure> commit(const BatchPictures& pictures, bool grow);

  /// Closes the file, letting its lock go; a deferred write's failure is reported.
  std::optional<Failure> close();

 private:
  std::optional<Failure> usable(bool for_writing) const;
  std::optional<Failure> reread_layout();
  Failure words(FailureKind kind, const std::string& what) const;

  std::string name_;
  bool writable_ = false;
  mutable std::shared_mutex mutex_;  // shared by reads; a write and close hold it alone
  mutable vek::File file_;           // read with pread: many readers at once
  vek::Layout layout_;
};

}  // namespace vek_python
