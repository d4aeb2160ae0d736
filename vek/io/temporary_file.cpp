#include "vek/io/temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace vek {

namespace {

// The temporary name: in the target's directory, so that the rename cannot cross file
// systems, and random, so that writers in other threads or processes never pick the same one
// and no one can place a file at it beforehand.
std::string temporary_name(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  return target.substr(0, base) + "." + target.substr(base) + suffix;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target, mode_t mode) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = temporary_name(target);
    const int fd = listed_.create(path, mode);
    if (fd >= 0) {
      path_ = std::move(path);
      file_ = File::adopt(fd);
      return;
    }
    if (errno != EEXIST) return;  // a clash with another name is tried again under a new one
  }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      file_(std::move(other.file_)),
      listed_(std::move(other.listed_)) {}

TemporaryFile::~TemporaryFile() {
  if (path_.empty()) return;
  const int saved = errno;  // kept for the caller's report of what failed
  file_.close();
  ::unlink(path_.c_str());
  listed_.release();
  errno = saved;
}

bool TemporaryFile::rename_to(const std::string& target) {
  if (!file_.close()) return false;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  listed_.release();
  path_.clear();
  return true;
}

}  // namespace vek
