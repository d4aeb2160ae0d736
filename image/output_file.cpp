#include "image/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "image/system_error.h"

namespace image {

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;
constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as for any program creating a file

// The temporary name: in the final file's directory, so that the rename cannot cross file
// systems, and random, so that writers in other threads or processes never pick the same one.
std::string temporary_name(const std::string& path) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) {
    random = static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&path);
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
  return path.substr(0, base) + "." + path.substr(base) + suffix;
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    temporary_ = temporary_name(path_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail("cannot create a file beside it", errno);
    return;
  }
  buffer_.reserve(BUFFER_SIZE);
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool PendingFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || !error_.empty()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    if (buffer_.size() == BUFFER_SIZE && !flush()) return false;
    const std::size_t part = std::min(size, BUFFER_SIZE - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
  }
  return true;
}

bool PendingFile::flush() {
  const std::uint8_t* at = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t put = ::write(fd_, at, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
      return false;
    }
    at += put;
    left -= static_cast<std::size_t>(put);
  }
  buffer_.clear();
  return true;
}

bool PendingFile::commit() {
  if (fd_ < 0 || !error_.empty()) return false;
  if (!flush()) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    fail("cannot write", errno);
    return false;
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    fail("cannot put the new file in place", errno);
    return false;
  }
  committed_ = true;
  return true;
}

void PendingFile::fail(const char* what, int error_number) {
  if (!error_.empty()) return;
  error_ = path_ + ": " + what + ": " + system_error_text(error_number);
}

}  // namespace image
