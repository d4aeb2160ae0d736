#include "vek/io/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "vek/io/io_hook.h"

namespace vek {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as for any program creating a file

}  // namespace

File File::open_for_reading(const char* name) {
  return File(::open(name, O_RDONLY | O_CLOEXEC));
}

File File::open_for_update(const char* name) {
  return File(::open(name, O_RDWR | O_CLOEXEC));
}

File File::open_for_writing(const char* name) {
  return File(::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE));
}

File File::open_scratch() {
  return File(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), true);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), scratch_(std::exchange(other.scratch_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    scratch_ = std::exchange(other.scratch_, false);
  }
  return *this;
}

namespace {

// Repeats `call(done)`, a read or a write of the bytes from `done` on, until `size` bytes are
// done or it gives 0 (the end of a file); an interrupted call is made again. Gives the bytes
// done, or no value when a call fails.
template <typename Call>
std::optional<std::size_t> repeat_until_done(std::size_t size, Call call) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t moved = call(done);
    if (moved == 0) break;
    if (moved < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    done += static_cast<std::size_t>(moved);
  }
  return done;
}

}  // namespace

std::optional<std::size_t> File::read(void* buffer, std::size_t size) {
  if (step_fails(IoStep::read)) return std::nullopt;
  auto* at = static_cast<char*>(buffer);
  return repeat_until_done(size,
                           [&](std::size_t done) { return ::read(fd_, at + done, size - done); });
}

bool File::write(const void* buffer, std::size_t size) {
  if (step_fails(IoStep::write)) return false;
  const auto* at = static_cast<const char*>(buffer);
  return repeat_until_done(
             size, [&](std::size_t done) { return ::write(fd_, at + done, size - done); }) == size;
}

bool File::write_at(const void* buffer, std::size_t size, std::uint64_t offset) {
  if (step_fails(IoStep::write)) return false;
  const auto* at = static_cast<const char*>(buffer);
  return repeat_until_done(size, [&](std::size_t done) {
           return ::pwrite(fd_, at + done, size - done, static_cast<off_t>(offset + done));
         }) == size;
}

std::optional<std::size_t> File::read_at(void* buffer, std::size_t size,
                                         std::uint64_t offset) const {
  if (step_fails(IoStep::read)) return std::nullopt;
  auto* at = static_cast<char*>(buffer);
  return repeat_until_done(size, [&](std::size_t done) {
    return ::pread(fd_, at + done, size - done, static_cast<off_t>(offset + done));
  });
}

bool File::sync() {
  if (step_fails(IoStep::sync)) return false;
  return ::fsync(fd_) == 0;
}

bool File::seek(std::uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<std::uint64_t> File::size() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  // A block device has a length only lseek tells; a pipe has none.
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) return std::nullopt;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (::lseek(fd_, here, SEEK_SET) != here || end < 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

bool File::is_regular() const {
  struct stat info;
  return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

bool File::is_same_file(const File& other) const {
  struct stat mine, theirs;
  return ::fstat(fd_, &mine) == 0 && ::fstat(other.fd_, &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool File::truncate() {
  // An empty file is left as it is: cutting it anyway makes ext4 take what is written next for
  // the replacement of old contents, and push all of it to disk when the file is closed.
  if (!is_regular() || size() == 0u) return true;
  return ::ftruncate(fd_, 0) == 0;
}

bool File::truncate_to(std::uint64_t length) {
  if (step_fails(IoStep::truncate)) return false;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool File::reserve(std::uint64_t length) {
  if (step_fails(IoStep::reserve)) return false;
  // Writes past the process's file size limit would fail part way.
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      length > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  const std::optional<std::uint64_t> old_length = size();
  if (!old_length) return false;
  if (length <= *old_length) return true;
  const int refused = ::posix_fallocate(fd_, static_cast<off_t>(*old_length),
                                        static_cast<off_t>(length - *old_length));
  if (refused == 0) return true;
  // Where the file system cannot reserve, the C library writes zeros instead: undo any of them.
  (void)::ftruncate(fd_, static_cast<off_t>(*old_length));
  errno = refused;  // posix_fallocate gives its error rather than setting errno
  return false;
}

bool File::close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 || errno == EINTR;
}

bool rename_file(const std::string& from, const std::string& path) {
  return ::rename(from.c_str(), path.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool sync_directory(const std::string& directory) {
  File dir = File::adopt(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.is_open() && dir.sync() && dir.close();
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void report_file_size_limit_as_error() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vek
