/*
 * The tests show stretches of a file through a FileWindow and compare the bytes at data() with the
 * same stretch of the file's known contents. Where one window shows several stretches, each show()
 * first drops what the one before left, so their order matters as well as their sizes. Between
 * them the files take both ways through show(), the mapping and the read into a buffer. The last
 * test forks a child whose file is cut short while mapped, and reads its message through a pipe.
 */
#include "vek/io/window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "vek/io/vanished.h"

namespace vek {
namespace {

using test::Bytes;

TEST(FileWindow, ShowsAnyStretchWhateverItsAlignment) {
  test::TempDir dir;
  const Bytes data = test::counting(3 * 4096 + 77);
  test::write_file(dir.path("f"), data);
  File file = File::open_for_reading(dir.path("f").c_str());
  FileWindow window;
  // The file is 12365 bytes long, so {5000, 7365} stops exactly at its end. {12365, 0} is empty
  // there: show() succeeds without mapping, and its address is not to be read.
  for (auto [offset, size] : {std::pair<std::size_t, std::size_t>{0, 1},
                              {1, 4096},
                              {4095, 2},
                              {4096, 8192},
                              {5000, 7365},
                              {12365, 0},
                              {0, 12365}}) {
    ASSERT_TRUE(window.show(file, offset, size)) << offset;
    EXPECT_TRUE(std::equal(window.data(), window.data() + size, data.begin() + offset)) << offset;
  }
}

TEST(FileWindow, ShowsAScratchFileReadOrMappedAsTheStretchIsSmallOrLarge) {
  File file = File::open_scratch();
  ASSERT_TRUE(file.is_scratch());
  const Bytes data = test::counting(3 * 65536 + 77);
  ASSERT_TRUE(file.write(data.data(), data.size()));
  FileWindow window;
  // Small and large in turn, each at odd offsets: what one way of showing leaves behind must
  // not spoil the other.
  for (auto [offset, size] : {std::pair<std::size_t, std::size_t>{1, 100},
                              {3, 65536},
                              {5, 65537},
                              {65535, 2},
                              {70000, 120000},
                              {0, 1},
                              {0, data.size()},
                              {data.size() - 65536, 65536}}) {
    ASSERT_TRUE(window.show(file, offset, size)) << offset << " " << size;
    EXPECT_TRUE(std::equal(window.data(), window.data() + size, data.begin() + offset))
        << offset << " " << size;
  }
  EXPECT_FALSE(File::open_for_reading("/proc/version").is_scratch());
}

TEST(FileWindow, ShowsStretchesAcrossTheSpansOfALargeFile) {
  test::TempDir dir;
  const Bytes data = test::counting(2 * WINDOW_SPAN + 5000);
  test::write_file(dir.path("f"), data);
  File file = File::open_for_reading(dir.path("f").c_str());
  FileWindow window;
  // The first stretch has three bytes in one span and seven in the next: the mapping starts at 0
  // and data() lies 2097149 bytes into it.
  for (auto [offset, size] : {std::pair<std::size_t, std::size_t>{WINDOW_SPAN - 3, 10},
                              {WINDOW_SPAN, WINDOW_SPAN},
                              {100, 2 * WINDOW_SPAN},
                              {2 * WINDOW_SPAN - 1, 5001},
                              {0, data.size()}}) {
    ASSERT_TRUE(window.show(file, offset, size)) << offset;
    EXPECT_TRUE(std::equal(window.data(), window.data() + size, data.begin() + offset)) << offset;
  }
  EXPECT_EQ(next_span_start(0), WINDOW_SPAN);
  EXPECT_EQ(next_span_start(WINDOW_SPAN - 1), WINDOW_SPAN);
  // A boundary belongs to the span it starts, so 2097152 gives 4194304.
  EXPECT_EQ(next_span_start(WINDOW_SPAN), 2 * WINDOW_SPAN);
}

TEST(FileWindow, ReadsWhatCannotBeMapped) {
  // Files of /proc can be read but not mapped.
  const Bytes text = test::read_file("/proc/version");
  ASSERT_GT(text.size(), 10u);
  File file = File::open_for_reading("/proc/version");
  FileWindow window;
  ASSERT_TRUE(window.show(file, 3, text.size() - 3));
  EXPECT_TRUE(std::equal(window.data(), window.data() + text.size() - 3, text.begin() + 3));

  File write_only = File::open_for_writing("/dev/null");
  EXPECT_FALSE(window.show(write_only, 0, 10)) << "neither mapped nor read";
}

TEST(FileWindow, BytesThatVanishUnderTheMappingEndTheRunWithAMessage) {
  test::TempDir dir;
  const std::string name = dir.path("shrinking");
  test::write_file(name, test::counting(3 * 4096));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  // The child's own exits use _exit(), which skips destructors and the rest of the test run. Their
  // statuses 3, 4 and 5 differ from the handler's 1.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    report_vanished_bytes_as("gone\n");
    File file = File::open_for_reading(name.c_str());
    FileWindow window;
    if (!window.show(file, 0, 3 * 4096)) ::_exit(3);
    if (::truncate(name.c_str(), 0) != 0) ::_exit(4);
    volatile std::uint8_t last = window.data()[2 * 4096 + 5];  // SIGBUS: the page is gone
    (void)last;
    ::_exit(5);
  }
  ::close(out[1]);
  char text[16] = {};
  // With the parent's write end closed, a child that ends silently gives end of file here instead
  // of a read that never returns.
  const ssize_t got = ::read(out[0], text, sizeof text - 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0), "gone\n");
}

}  // namespace
}  // namespace vek
