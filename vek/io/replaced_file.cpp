#include "vek/io/replaced_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vek {

namespace {

// As the kernel allows when it follows links itself.
constexpr int MAX_LINKS_FOLLOWED = 40;

// The permissions a file created with 0666 gets from this process. The umask can only be read
// by setting it, so it is set back at once; nothing else runs meanwhile.
mode_t new_file_mode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> follow_links(const std::string& path) {
  std::string name = path;
  for (int followed = 0; followed <= MAX_LINKS_FOLLOWED; ++followed) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
      // A link that leads nowhere yet is followed as a redirection of the shell would: the new
      // file is made where it leads.
      if (errno == ENOENT) return name;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) return name;
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    // A link grown since its size was read is cut off; it is read again, longer, next time.
    const std::string leads_to(target.data(), static_cast<std::size_t>(length));
    if (leads_to.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    name = leads_to.starts_with('/') ? leads_to : directory_of(name) + "/" + leads_to;
  }
  errno = ELOOP;
  return std::nullopt;
}

std::optional<std::uint64_t> names_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return std::uint64_t{info.st_nlink};
  if (errno == ENOENT) return 0;
  return std::nullopt;
}

HoldStatus ReplacedFile::hold(const std::string& path, const LockWaitNotice& notice) {
  mode_ = new_file_mode();
  LockedFile locked = open_locked(path.c_str(), LockKind::exclusive, notice);
  if (!locked.file.is_open() && !locked.lock_refused && (errno == EACCES || errno == EISDIR)) {
    locked = open_locked(path.c_str(), LockKind::shared, notice);
  }
  if (locked.lock_refused) return HoldStatus::failed;
  struct stat info {};
  if (locked.file.is_open()) {
    held_ = std::move(locked.file);
    if (::fstat(held_.descriptor(), &info) != 0) return HoldStatus::failed;
  } else if (errno == ENOENT) {
    return HoldStatus::held;  // no file to replace
  } else if (::stat(path.c_str(), &info) != 0) {
    // A file that cannot be opened at all, which none of our programs can be using either:
    // the rename still replaces it, as it may, and the new file takes what it can tell of it.
    return errno == ENOENT ? HoldStatus::held : HoldStatus::failed;
  }
  found_ = true;
  names_ = info.st_nlink;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  mode_ = info.st_mode & 07777;
  return names_ > 1 ? HoldStatus::linked : HoldStatus::held;
}

bool ReplacedFile::give_attributes_to(File& file) const {
  if (found_) {
    // The owner first: changing it clears set-user-ID bits the mode then puts back. A process
    // that may not give the file away keeps it, and may still give it the group.
    if (::fchown(file.descriptor(), owner_, group_) != 0) {
      (void)::fchown(file.descriptor(), static_cast<uid_t>(-1), group_);
    }
  }
  return ::fchmod(file.descriptor(), mode_) == 0;
}

}  // namespace vek
