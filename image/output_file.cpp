/*
 * Writes files so that a reader of the final name does not meet a half-written one. PendingFile
 * gathers bytes in a buffer, spills them to a temporary file, and ends in one of two ways: commit
 * flushes and renames this file alone, while commit_in closes it and hands it to a RenameBatch,
 * whose put_in_place does one flush for the lot before renaming. The first error stays in error_
 * and stops later writes and commits.
 */
#include "image/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "image/system_error.h"

namespace image {

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;
constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as for any program creating a file

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)), file_(path_, NEW_FILE_MODE) {
  if (!file_.is_open()) {
    // Saved at once, because building the path and strings below may change errno.
    const int error_number = errno;
    if (error_number == ENOENT) {
      // The file is made beside its name, so this is the directory's absence.
      const std::filesystem::path directory = std::filesystem::path(path_).parent_path();
      error_ = path_ + ": the directory " + (directory.empty() ? "." : directory.string()) +
               " does not exist";
      return;
    }
    fail("cannot create a file beside it", error_number);
    return;
  }
  buffer_.bytes().reserve(BUFFER_SIZE);
}

PendingFile::~PendingFile() = default;

bool PendingFile::write(const void* data, std::size_t size) {
  if (!file_.is_open() || !error_.empty()) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t>& buffer = buffer_.bytes();
  while (size > 0) {
    // A full buffer is written out only when more bytes are waiting, so the last part stays until
    // the next write or commit. From an empty buffer, 100000 bytes fill 65536, flush, and leave
    // 34464 buffered.
    if (buffer.size() == BUFFER_SIZE && !flush()) return false;
    const std::size_t part = std::min(size, BUFFER_SIZE - buffer.size());
    buffer.insert(buffer.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
  }
  return true;
}

bool PendingFile::flush() {
  std::vector<std::uint8_t>& buffer = buffer_.bytes();
  if (!file_.file().write(buffer.data(), buffer.size())) {
    fail("cannot write", errno);
    return false;
  }
  buffer.clear();
  return true;
}

bool PendingFile::commit() {
  if (!file_.is_open() || !error_.empty()) return false;
  if (!flush()) return false;
  if (!file_.file().sync()) {
    fail("cannot write", errno);
    return false;
  }
  if (!file_.rename_to(path_)) {
    fail("cannot put the new file in place", errno);
    return false;
  }
  // The rename is itself a change to the directory, which must reach the disk too. If this fails,
  // an error is reported although the new file already has its name.
  if (!vek::sync_directory(vek::directory_of(path_))) {
    fail("cannot flush its directory", errno);
    return false;
  }
  return true;
}

bool PendingFile::commit_in(RenameBatch& batch) {
  if (!file_.is_open() || !error_.empty()) return false;
  if (!flush()) return false;
  // There is no sync here: the batch's syncfs covers it. Closing first keeps a batch of thousands
  // from holding as many descriptors open.
  if (!file_.close()) {
    fail("cannot write", errno);
    return false;
  }
  batch.add(std::move(file_), path_);
  return true;
}

void RenameBatch::add(vek::TemporaryFile file, std::string target) {
  const std::lock_guard<std::mutex> hold(adding_);
  waiting_.push_back({std::move(file), std::move(target)});
}

std::vector<std::string> RenameBatch::put_in_place(const std::string& directory) {
  std::vector<std::string> failures;
  const std::lock_guard<std::mutex> hold(adding_);
  if (waiting_.empty()) return failures;
  const vek::File dir =
      vek::File::adopt(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs takes any descriptor on the file system, so the waiting files must be on the same one
  // as this directory. It must succeed before the first rename.
  if (!dir.is_open() || ::syncfs(dir.descriptor()) != 0) {
    failures.push_back(directory + ": cannot write: " + system_error_text(errno));
    waiting_.clear();  // removes the files
    return failures;
  }
  for (Waiting& file : waiting_) {
    // One failed rename does not stop the others; only targets that were renamed enter placed_.
    if (file.file.rename_to(file.target)) {
      placed_.insert(file.target);
    } else {
      failures.push_back(file.target +
                         ": cannot put the new file in place: " + system_error_text(errno));
    }
  }
  waiting_.clear();
  if (!vek::sync_directory(directory)) {
    failures.push_back(directory + ": cannot flush the directory: " + system_error_text(errno));
  }
  return failures;
}

std::string write_whole_file(const std::string& path, std::string_view contents) {
  PendingFile file(path);
  // The results can be dropped because each failure leaves its text in error_, which is returned.
  if (file.write(contents.data(), contents.size())) file.commit();
  return file.error();
}

void PendingFile::fail(const char* what, int error_number) {
  if (!error_.empty()) return;
  error_ = path_ + ": " + what + ": " + system_error_text(error_number);
}

}  // namespace image
