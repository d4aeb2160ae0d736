// A file written under a temporary name beside its final one, through a buffer, and put in
// place only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vek/temporary_file.h"

namespace image {

/// A new file that appears under its name only when commit() succeeds; until then it lives
/// under a temporary name in the same directory (vek::TemporaryFile), removed when the object
/// goes uncommitted or a signal ends the run.
class PendingFile {
 public:
  /// Creates the temporary file beside `path`; is_open() says whether that worked.
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// True when the temporary file was made.
  bool is_open() const { return file_.is_open(); }
  /// Appends bytes; false once any write has failed.
  bool write(const void* data, std::size_t size);
  /// Writes what is buffered, closes the file and renames it over the final path.
  bool commit();
  /// What went wrong, naming the final path; empty while nothing has.
  const std::string& error() const { return error_; }
  /// The final path.
  const std::string& path() const { return path_; }

 private:
  bool flush();
  void fail(const char* what, int error_number);

  std::string path_;
  vek::TemporaryFile file_;
  std::vector<std::uint8_t> buffer_;
  std::string error_;
};

/// Writes `contents` as the file `path` through a PendingFile: a file or link already at
/// `path` is replaced, never written through. Gives the error, naming `path`, or nothing.
std::string write_whole_file(const std::string& path, std::string_view contents);

}  // namespace image
