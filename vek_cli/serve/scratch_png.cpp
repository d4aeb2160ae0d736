#include "vek_cli/serve/scratch_png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vek_cli/common/diagnostics.h"

namespace vek_cli::serve {

namespace {

// The scratch file, open for reading: closed when the last piece is sent or the answer fails.
struct Scratch {
  explicit Scratch(int fd_) : fd(fd_), piece(256 * 1024) {}
  ~Scratch() {
    if (fd >= 0) ::close(fd);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  int fd;
  std::vector<char> piece;
};

// A directory of its own under TMPDIR, else /tmp; empty when none can be made.
std::string scratch_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vek-serve-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

std::optional<Refusal> send_png_from_scratch(
    httplib::Response& res, std::uint32_t width, std::uint32_t height, image::WriteOptions look,
    const std::function<std::optional<Refusal>(image::ImageWriter&)>& draw) {
  const std::string dir = scratch_directory();
  if (dir.empty()) return Refusal{500, "cannot make a scratch directory: " + system_error()};
  const std::string path = dir + "/picture.png";
  look.format = image::ImageFormat::png;
  std::string error;
  std::optional<Refusal> refusal;
  {
    std::unique_ptr<image::ImageWriter> writer =
        image::start_image(path, width, height, look, error);
    if (!writer) {
      refusal = Refusal{500, error};
    } else {
      refusal = draw(*writer);
      if (!refusal && !writer->finish()) refusal = Refusal{500, writer->error()};
    }
  }
  auto scratch =
      std::make_shared<Scratch>(refusal ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Gone from the directory at once: the open descriptor keeps it until the answer is out.
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  if (refusal) return refusal;
  struct stat st {};
  if (scratch->fd < 0 || ::fstat(scratch->fd, &st) != 0) {
    return Refusal{500, "cannot read the scratch file: " + system_error()};
  }
  res.set_content_provider(
      static_cast<std::size_t>(st.st_size), "image/png",
      [scratch](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const std::size_t want = std::min(length, scratch->piece.size());
        const ssize_t got =
            ::pread(scratch->fd, scratch->piece.data(), want, static_cast<off_t>(offset));
        return got > 0 && sink.write(scratch->piece.data(), static_cast<std::size_t>(got));
      });
  return std::nullopt;
}

}  // namespace vek_cli::serve
