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
#include "vek/io/io_hook.h"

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

void cut(const std::string& path, std::size_t length) {
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
}

class Race : public testing::Test {
 protected:
  RunResult poke(const std::string& entry, const RawImage& image, const Interference& when) {
    return run_held(
        poke_vek,
        {"poke_vek", vek, entry, raw, std::to_string(image.width), std::to_string(image.height)},
        when);
  }

  RunResult grab(const std::string& entry, const Interference& when) {
    return run_held(grab_vek, {"grab_vek", vek, entry, raw}, when);
  }

  std::string cut_while_writing(unsigned entry) const {
    return "Couldn't read " + raw + ": it was cut short while entry " + std::to_string(entry) +
           " was being written\n  Exiting!!!\n";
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

// An image of 3000 × 2000 bytes (three windows of the RAW file, 2 MiB each), stored as entry 0 of
// `f` before an entry of blank rows.
struct LargePair {
  RawImage image{3000, 2000};
  Bytes picture = sample_image(3000, 2000, 1);
  VekFile f;

  explicit LargePair(bool dense_room = false) {
    f.width = image.width;
    f.height = image.height;
    // A dense first entry has room for any image: the patch is then made in one pass.
    const Bytes first = dense_room ? Bytes(picture.size(), 0x11) : picture;
    f.add_entry(reference_entry(first, image.width, image.height));
    f.add_entry(reference_entry(Bytes(picture.size(), 0), image.width, image.height));
  }
  std::size_t next_entry() const { return f.body_offset() + f.slots[1]; }
};

// What the VEK file must look like after a patch that failed part way: its length, and the
// next entry's bytes, as they were.
void expect_only_the_entry_touched(const Bytes& before, const Bytes& after, std::size_t next) {
  ASSERT_EQ(after.size(), before.size()) << "the file keeps its length";
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 12, after.begin())) << "the header";
  EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(next), before.end(),
                         after.begin() + static_cast<long>(next)))
      << "the next entry";
}

TEST_F(Race, ARawFileCutShortBeforeTheFirstWriteLeavesTheVekFileAsItWas) {
  const LargePair p;
  write_file(vek, p.f.bytes());
  write_file(raw, p.picture);
  // The measuring pass shows three windows; the writing pass's first is the fourth.
  const RunResult r = poke("0", p.image, {IoPoint::window_shown, 4, [&] { cut(raw, 10000); }});
  EXPECT_EQ(r.out, "Couldn't read " + raw + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(read_file(vek) == p.f.bytes());
}

TEST_F(Race, ARawFileCutShortAfterTheFirstWriteIsReportedAsSuch) {
  struct Case {
    const char* what;
    bool one_pass;
    Interference when;
  };
  const std::function<void()> cut_raw = [&] { cut(raw, 10000); };
  for (const Case& c : {
           // Faults on the mapping: the cut is found by reading the rows.
           Case{"measured, second window", false, {IoPoint::window_shown, 5, cut_raw}},
           Case{"measured, last window", false, {IoPoint::window_shown, 6, cut_raw}},
           Case{"one pass, second window", true, {IoPoint::window_shown, 2, cut_raw}},
           // The kernel finds the cut as it copies from the mapping: writev fails with EFAULT.
           Case{"measured, during a write", false, {IoPoint::before_gathered_write, 2, cut_raw}},
           Case{"one pass, during a write", true, {IoPoint::before_gathered_write, 1, cut_raw}},
       }) {
    const LargePair p(c.one_pass);
    write_file(vek, p.f.bytes());
    write_file(raw, p.picture);
    const RunResult r = poke("0", p.image, c.when);
    EXPECT_EQ(r.out, cut_while_writing(0)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    expect_only_the_entry_touched(p.f.bytes(), read_file(vek), p.next_entry());
  }
}

TEST_F(Race, ARawFileCutInsideItsLastPageIsNotTakenForZeros) {
  // The cut leaves the last page mapped: its missing bytes read as zeros, without a fault.
  const RawImage image{100, 30};
  const Bytes picture(3000, 0x33);
  VekFile f;
  f.width = image.width;
  f.height = image.height;
  f.add_entry(reference_entry(picture, 100, 30));
  write_file(vek, f.bytes());
  write_file(raw, picture);
  const RunResult r =
      poke("0", image, {IoPoint::window_shown, 1, [&] { cut(raw, picture.size() - 50); }});
  EXPECT_EQ(r.out, cut_while_writing(0));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(vek).size(), f.bytes().size());
}

TEST_F(Race, AGrowingLastEntryIsCutBackOnEveryFailure) {
  // Entry 1, stored last, grows: its blank rows are replaced by a busy picture.
  const std::function<void()> cut_raw = [&] { cut(raw, 10000); };
  struct Case {
    const char* what;
    Interference when;
    bool written;  // whether part of the entry was written before the failure
  };
  for (const Case& c : {Case{"before the first write", {IoPoint::window_shown, 4, cut_raw}, false},
                        Case{"after it", {IoPoint::window_shown, 5, cut_raw}, true},
                        Case{"in a write", {IoPoint::before_gathered_write, 2, cut_raw}, true}}) {
    const LargePair p;
    const Bytes before = p.f.bytes();
    write_file(vek, before);
    write_file(raw, p.picture);
    const RunResult r = poke("1", p.image, c.when);
    EXPECT_EQ(r.out, c.written ? cut_while_writing(1) : "Couldn't read " + raw + "\n  Exiting!!!\n")
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    const Bytes after = read_file(vek);
    EXPECT_EQ(after.size(), before.size()) << c.what << ": the growth is taken back";
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(p.next_entry()),
                           after.begin()))
        << c.what << ": everything before the entry";
    if (!c.written) {
      EXPECT_TRUE(after == before) << c.what;
    }
  }
}

TEST_F(Race, AVekFileCutShortUnderGrabVekIsAReadFailure) {
  const LargePair p;
  const std::function<void()> cut_vek = [&] { cut(vek, p.f.body_offset() + 20000); };
  struct Case {
    const char* what;
    Interference when;
  };
  for (const Case& c : {
           Case{"before the first window", {IoPoint::window_shown, 1, cut_vek}},
           Case{"between windows", {IoPoint::window_shown, 2, cut_vek}},
       }) {
    write_file(vek, p.f.bytes());
    const RunResult r = grab("0", c.when);
    EXPECT_EQ(r.out, "Couldn't read " + vek + "\n  Exiting!!!\n") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

TEST_F(Race, AVekFileCutShortUnderAWriteIsAReadFailure) {
  // An entry of 200 KB in one window, written out in one gathered write once every record is
  // decoded: cut under it, the kernel fails the write with EFAULT as it copies from the mapping.
  VekFile f;
  f.width = 1000;
  f.height = 200;
  f.add_entry(reference_entry(sample_image(1000, 200, 4), 1000, 200));
  write_file(vek, f.bytes());
  const RunResult r =
      grab("0", {IoPoint::before_gathered_write, 1, [&] { cut(vek, f.body_offset() + 1000); }});
  EXPECT_EQ(r.out, "Couldn't read " + vek + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Race, AVekFileCutInsideItsLastPageIsNotTakenForZeros) {
  // Width 10, 3 rows of records 14 bytes long: the cut takes the last record but leaves its
  // page mapped, so that it reads as zeros, which decode as a blank row.
  VekFile f;
  f.width = 10;
  f.height = 3;
  const Bytes picture(30, 7);
  f.add_entry(reference_entry(picture, 10, 3));
  const std::size_t size = f.bytes().size();
  write_file(vek, f.bytes());
  const RunResult r = grab("0", {IoPoint::window_shown, 1, [&] { cut(vek, size - 14); }});
  EXPECT_EQ(r.out, "Couldn't read " + vek + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace vek::test
