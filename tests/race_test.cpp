// Races with another program: the files change while a tool runs. Each run is a tool's main
// procedure in a child process, held at one point of its I/O (a window shown, a gathered write
// about to be made), where the test changes a file as another program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "grab_vek/grab_vek.h"
#include "poke_vek/poke_vek.h"
#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek/format.h"
#include "vek/io_hook.h"

namespace vek::test {
namespace {

// What another program does, and when: at the `nth` time (from 1) the run reaches `point`.
struct Interference {
  IoPoint point = IoPoint::window_shown;
  int nth = 1;
  std::function<void()> act;
};

Interference planned;
int reached = 0;

void interfere(IoPoint point) {
  if (point == planned.point && ++reached == planned.nth) planned.act();
}

// Runs a main procedure in a child, with `interference` planned, and gives what it printed
// and its exit status (128 + the signal, should one end it).
RunResult run_held(int (*procedure)(int, char**), std::vector<std::string> args,
                   const Interference& interference) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(out[0]);
    ::dup2(out[1], STDOUT_FILENO);
    planned = interference;
    reached = 0;
    set_io_hook(interfere);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int status = procedure(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    ::_exit(status);
  }
  ::close(out[1]);
  RunResult result;
  char chunk[4096];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    result.out.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// Overwrites a file's bytes in place, keeping its length: an editor saving over it.
void overwrite(const std::string& path, const Bytes& data) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

class Race : public testing::Test {
 protected:
  RunResult poke(const std::string& entry, const RawImage& image, const Interference& when) {
    return run_held(
        poke_vek,
        {"poke_vek", vek, entry, raw, std::to_string(image.width), std::to_string(image.height)},
        when);
  }

  TempDir dir;
  const std::string vek = dir.path("pics.vek");
  const std::string raw = dir.path("pic.raw");
};

// Width 8, one visible byte a row: each row's record is 5 bytes.
Bytes sparse_image(unsigned height) {
  Bytes image(std::size_t{8} * height, 0);
  for (unsigned y = 0; y < height; ++y)
    image[std::size_t{y} * 8 + y % 8] = static_cast<std::uint8_t>(1 + y % 200);
  return image;
}

TEST_F(Race, ARawFileMadeFullerBetweenThePassesNeverReachesTheNextEntry) {
  // Rows far past the first 16384, each made fuller after it was measured.
  const RawImage image{8, 20000};
  const Bytes sparse = sparse_image(image.height);
  VekFile f;
  f.width = image.width;
  f.height = image.height;
  f.add_entry(reference_entry(sparse, 8, image.height));
  f.add_entry(reference_entry(sample_image(8, image.height, 3), 8, image.height));
  write_file(vek, f.bytes());
  write_file(raw, sparse);

  // The measuring pass shows the RAW file in one window; the writing pass shows it again.
  const Bytes dense(sparse.size(), 0x55);
  const RunResult r = poke("0", image, {IoPoint::window_shown, 2, [&] { overwrite(raw, dense); }});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);

  // Every record keeps its measured shape and takes its bytes from the RAW file as it is now.
  Bytes expected = f.bytes();
  for (unsigned y = 0; y < image.height; ++y) {
    const std::size_t at = f.body_offset() + 5 * std::size_t{y};
    expected[at + 4] = 0x55;
  }
  const Bytes after = read_file(vek);
  ASSERT_EQ(after.size(), expected.size());
  std::size_t changed_in_next = 0;
  for (std::size_t i = f.body_offset() + f.slots[1]; i < after.size(); ++i) {
    changed_in_next += after[i] != expected[i];
  }
  EXPECT_EQ(changed_in_next, 0u) << "bytes of entry 1 overwritten";
  EXPECT_TRUE(after == expected);
}

}  // namespace
}  // namespace vek::test
