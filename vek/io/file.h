// An open file, owned: the descriptor is closed when the File goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vek {

/// A file descriptor with the few operations the tools need; failures are return values.
class File {
 public:
  /// Opens an existing file for reading.
  static File open_for_reading(const char* name);
  /// Opens an existing file for reading and writing, keeping its contents.
  static File open_for_update(const char* name);
  /// Opens a file for writing, creating it when missing; truncate() empties it afterwards, so
  /// that the caller can first make sure it is not a file it must keep.
  static File open_for_writing(const char* name);
  /// Makes an empty scratch file that vanishes when closed.
  static File open_scratch();
  /// Takes ownership of an open descriptor.
  static File adopt(int fd) { return File(fd); }

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  /// True for a scratch file, which no other program can open.
  bool is_scratch() const { return scratch_; }

  /// Reads up to `size` bytes at the current position; fewer only at the end of the file.
  /// Gives no value when a read fails.
  std::optional<std::size_t> read(void* buffer, std::size_t size);
  /// Writes all `size` bytes at the current position.
  bool write(const void* buffer, std::size_t size);
  /// Writes all `size` bytes at `offset`, leaving the position as it is.
  bool write_at(const void* buffer, std::size_t size, std::uint64_t offset);
  /// Reads up to `size` bytes at `offset`, leaving the position as it is; fewer only at the end.
  std::optional<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) const;
  /// Waits until what was written has reached the disk.
  bool sync();
  /// Moves the position to `offset` bytes from the start.
  bool seek(std::uint64_t offset);
  /// The length of the file, or no value when it has none (a pipe).
  std::optional<std::uint64_t> size() const;
  /// True for a plain file on disk, which can be read more than once.
  bool is_regular() const;
  /// True when both name the same file, whatever the paths that opened them.
  bool is_same_file(const File& other) const;
  /// Cuts a plain file to length 0; other kinds (devices, pipes) have nothing to cut.
  bool truncate();
  /// Cuts or extends a plain file to exactly `length` bytes.
  bool truncate_to(std::uint64_t length);
  /// Makes sure the file can be written up to `length` bytes, growing it and taking the disk
  /// space if need be; when that cannot be done the file is left at its old length.
  bool reserve(std::uint64_t length);
  /// Closes the file; false when the system reports a failure, such as a write it had deferred.
  bool close();

 private:
  explicit File(int fd, bool scratch = false) : fd_(fd), scratch_(scratch) {}
  int fd_ = -1;
  bool scratch_ = false;
};

/// Gives `path` to the file named `from`, replacing any file of that name at one stroke.
bool rename_file(const std::string& from, const std::string& path);

/// Removes the name `path`.
bool remove_file(const std::string& path);

/// Waits until the names in `directory` (a file renamed into it) have reached the disk.
bool sync_directory(const std::string& directory);

/// The directory part of `path`: "." when it has none.
std::string directory_of(const std::string& path);

/// Lets writes beyond the process's file size limit fail with an error the tools can report,
/// instead of ending the process with SIGXFSZ.
void report_file_size_limit_as_error();

}  // namespace vek
