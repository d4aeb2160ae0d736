// A file written under a temporary name beside its final one, through a buffer, and put in
// place only when complete and flushed to the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "image/spare_buffers.h"
#include "vek/io/temporary_file.h"

namespace image {

class RenameBatch;

/// A new file that appears under its name only when complete; until then it lives under a
/// temporary name in the same directory (vek::TemporaryFile), removed when the object goes
/// unfinished or a signal ends the run.
class PendingFile {
 public:
  /// Creates the temporary file beside `path`; is_open() says whether that worked.
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// True when the temporary file was made and is not yet finished.
  bool is_open() const { return file_.is_open(); }
  /// Appends bytes; false once any write has failed.
  bool write(const void* data, std::size_t size);
  /// Writes what is buffered, flushes the file to the disk, renames it over the final path
  /// and flushes the directory: after a power cut the name stands for the old file or the
  /// whole new one, never for an empty one.
  bool commit();
  /// Writes what is buffered and closes the file, then gives it to `batch`, which flushes and
  /// renames it together with others.
  bool commit_in(RenameBatch& batch);
  /// What went wrong, naming the final path; empty while nothing has.
  const std::string& error() const { return error_; }
  /// The final path.
  const std::string& path() const { return path_; }

 private:
  bool flush();
  void fail(const char* what, int error_number);

  std::string path_;
  vek::TemporaryFile file_;
  SpareBuffer buffer_;  // the thread's, so that a file after another asks for no memory
  std::string error_;
};

/// Files written whole under temporary names, put in place together: one flush of the file
/// system that holds them all (syncfs) before the renames costs half what a flush of each
/// file does on an export of thousands.
class RenameBatch {
 public:
  /// Takes a complete, closed file to be renamed over `target`; threads may add at once.
  void add(vek::TemporaryFile file, std::string target);
  /// Flushes the file system holding `directory`, renames every file added over its target,
  /// and flushes `directory`. Gives a message for each failure, naming the file or, when the
  /// flush fails and nothing is renamed, the directory.
  std::vector<std::string> put_in_place(const std::string& directory);
  /// True when the file for `target` was put in place.
  bool placed(const std::string& target) const { return placed_.count(target) != 0; }

 private:
  struct Waiting {
    vek::TemporaryFile file;
    std::string target;
  };
  std::mutex adding_;
  std::vector<Waiting> waiting_;
  std::unordered_set<std::string> placed_;
};

/// Writes `contents` as the file `path` through a PendingFile: a file or link already at
/// `path` is replaced, never written through. Gives the error, naming `path`, or nothing.
std::string write_whole_file(const std::string& path, std::string_view contents);

}  // namespace image
