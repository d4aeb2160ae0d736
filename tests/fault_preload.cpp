// A library the tests preload into the vek program to fail, or to end with SIGKILL, exactly
// the N-th of the calls that reach files: the opens, reads, writes, flushes, cuts, renames,
// removals, reservations and mappings. Counting every call lets a test try every point of a run.
//
//   VEK_FAULT_AT=N       the call to fail (from 1); none when unset
//   VEK_FAULT_KILL=1     end the process with SIGKILL at that call instead of failing it
//   VEK_FAULT_ERRNO=E    the error a failed call reports (default EIO)
//   VEK_FAULT_TRACE=PATH append one line per call, `N NAME SIZE OFFSET`, to PATH (the size and
//                        offset of a pwrite, else 0 0)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> calls{0};

long env_number(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

void trace(long n, const char* name, size_t size, off_t offset) {
  static const char* path = std::getenv("VEK_FAULT_TRACE");
  if (!path || !*path) return;
  // Written with the system calls themselves: the wrapped ones would count again.
  char line[128];
  const int length = std::snprintf(line, sizeof line, "%ld %s %zu %lld\n", n, name, size,
                                   static_cast<long long>(offset));
  const int fd = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd < 0) return;
  (void)::syscall(SYS_write, fd, line, static_cast<size_t>(length));
  (void)::syscall(SYS_close, fd);
}

// Counts a call; true when it is the one to fail (errno is then set).
bool fails(const char* name, size_t size = 0, off_t offset = 0) {
  const long n = ++calls;
  trace(n, name, size, offset);
  if (n != env_number("VEK_FAULT_AT", 0)) return false;
  if (env_number("VEK_FAULT_KILL", 0) != 0) ::kill(::getpid(), SIGKILL);
  errno = static_cast<int>(env_number("VEK_FAULT_ERRNO", EIO));
  return true;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Takes the mode argument of an open that may create a file.
mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fails("open")) return -1;
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fails("open")) return -1;
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  if (fails("open")) return -1;
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (fails("read")) return -1;
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (fails("pread")) return -1;
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  if (fails("pread")) return -1;
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (fd > 2 && fails("write")) return -1;
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (fails("pwrite", size, offset)) return -1;
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  if (fails("pwrite", size, offset)) return -1;
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buffer, size, offset);
}

ssize_t writev(int fd, const iovec* pieces, int count) {
  if (fd > 2 && fails("writev")) return -1;
  return real<ssize_t (*)(int, const iovec*, int)>("writev")(fd, pieces, count);
}

ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset) {
  if (fails("pwritev")) return -1;
  return real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev")(fd, pieces, count, offset);
}

ssize_t pwritev64(int fd, const iovec* pieces, int count, off_t offset) {
  if (fails("pwritev")) return -1;
  return real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev64")(fd, pieces, count, offset);
}

int fsync(int fd) {
  if (fails("fsync")) return -1;
  return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (fails("fdatasync")) return -1;
  return real<int (*)(int)>("fdatasync")(fd);
}

int ftruncate(int fd, off_t length) {
  if (fails("ftruncate")) return -1;
  return real<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length) {
  if (fails("ftruncate")) return -1;
  return real<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
  if (fails("posix_fallocate")) return errno;
  return real<int (*)(int, off_t, off_t)>("posix_fallocate")(fd, offset, length);
}

int posix_fallocate64(int fd, off_t offset, off_t length) {
  if (fails("posix_fallocate")) return errno;
  return real<int (*)(int, off_t, off_t)>("posix_fallocate64")(fd, offset, length);
}

int rename(const char* from, const char* to) {
  if (fails("rename")) return -1;
  return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
  if (fails("unlink")) return -1;
  return real<int (*)(const char*)>("unlink")(path);
}

void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && fails("mmap")) return MAP_FAILED;
  return real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(address, size, protection,
                                                                      flags, fd, offset);
}

void* mmap64(void* address, size_t size, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && fails("mmap")) return MAP_FAILED;
  return real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64")(address, size, protection,
                                                                        flags, fd, offset);
}

}  // extern "C"
