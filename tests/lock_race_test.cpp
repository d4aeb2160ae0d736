// Two programs on one VEK file at once. Each race is made certain by holding the first run at a
// system call (strace holds it there) while the second is started, and letting it go on only
// once the second is seen waiting for its lock: the second then works on what the first left.
// Afterwards both changes are in, the file checks clean, and every run that was not killed exits 0.
// The natural race, two writers started together, is run for a bounded number of rounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "put_pack_runs.h"
#include "support/waiting.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned W = 16, H = 8;
const std::string WAITING = ": waiting for another program to finish with it\n";

// One visible byte a row: a record of 5 bytes, 40 an entry.
Bytes sparse(unsigned seed) {
  Bytes image(W * H, 0);
  for (unsigned y = 0; y < H; ++y)
    image[y * W + (y + seed) % W] = static_cast<std::uint8_t>(seed + y);
  return image;
}

// Every byte visible: 160 bytes an entry, more than a sparse entry's room.
Bytes dense(unsigned seed) {
  Bytes image(W * H);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(1 + (seed + i) % 250);
  return image;
}

Bytes pgm(const Bytes& image) {
  const std::string head = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  Bytes file(head.begin(), head.end());
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

// A program started and not yet waited for; its output is read when it is.
class Started {
 public:
  explicit Started(std::vector<std::string> argv) : under_strace_(argv.at(0) == "strace") {
    if (::pipe(out_) != 0 || ::pipe(err_) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out_[1], 1);
      ::dup2(err_[1], 2);
      ::close(out_[0]);
      ::close(err_[0]);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out_[1]);
    ::close(err_[1]);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid_ > 0) {
      release();
      finish();
    }
  }

  // Lets a program that strace holds go on: strace is ended, which lets go of the program,
  // and the program, whose parent this process becomes (Races::SetUp), is waited for instead.
  void release() {
    if (!under_strace_ || released_ != 0) return;
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                           "/children");
    if (!(children >> released_)) return;  // strace has ended already
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = released_;
  }

  RunResult finish() {
    RunResult result;
    result.out = drain(out_[0]);
    result.err = drain(err_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

 private:
  static std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
  }

  bool under_strace_;
  pid_t released_ = 0;  // the program strace ran, once strace let go of it
  pid_t pid_ = -1;
  int out_[2];
  int err_[2];
};

// `argv` run under strace with `actions` (-e options) on the calls `calls`. LeakSanitizer
// cannot run under ptrace, so it is turned off in a sanitizer build.
std::vector<std::string> traced(const std::string& calls, const std::string& actions,
                                const std::vector<std::string>& argv) {
  std::vector<std::string> line = {
      "strace",         "-f", "-qq",  "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
      "trace=" + calls, "-e", actions};
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}

// `argv` run under strace, held as it enters its `nth` call of `call` until Started::release()
// (for ten minutes at most).
std::vector<std::string> held_at(const std::string& call, int nth,
                                 const std::vector<std::string>& argv) {
  return traced(call, "inject=" + call + ":delay_enter=600000000:when=" + std::to_string(nth),
                argv);
}

// Whether a program holds a lock on `path` that keeps readers out.
bool locked_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

// Waits until the first run holds its lock, so that the second is started while the first is
// under way, however slowly the first starts.
void wait_until_locked(const std::string& path) {
  ASSERT_TRUE(eventually([&] { return locked_for_writing(path); }))
      << "the first run never took its lock";
}

// Waits until a second run waits in the kernel for the lock of the file `file` describes
// (after a second of trying quietly, and telling the wait, when it tells it).
void wait_until_waiting(const struct stat& file) {
  ASSERT_TRUE(eventually([&] { return locks_on(file).waiting > 0; }))
      << "the second run never waited for the lock";
}

class Races : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VEK_TEST_WRAPPER")) {
      GTEST_SKIP() << "strace's holds would hit the wrapper's own calls, and the rounds its time";
    }
    // A program strace held and let go of is this process's to wait for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    f.width = W;
    f.height = H;
    for (unsigned i = 0; i < 3; ++i) {
      old_images.push_back(sparse(10 * i + 1));
      f.add_entry(reference_entry(old_images.back(), W, H));
    }
    write_file(vek, f.bytes());
  }

  std::string image(const std::string& name, const Bytes& pixels) {
    const std::string path = dir.path(name);
    write_file(path, pgm(pixels));
    return path;
  }

  std::string raw(const std::string& name, const Bytes& pixels) {
    const std::string path = dir.path(name);
    write_file(path, pixels);
    return path;
  }

  std::vector<std::string> put(unsigned entry, const std::string& path, bool grow = false) {
    std::vector<std::string> argv = {vek_program(), "put", vek, std::to_string(entry), path};
    if (grow) argv.push_back("--grow");
    return argv;
  }

  // A directory to pack: three dense entries.
  std::string pack_dir(std::vector<Bytes>& images) {
    const std::string d = dir.path("d");
    std::filesystem::create_directory(d);
    std::string manifest = "{\"width\": 16, \"height\": 8, \"entries\": [";
    for (unsigned i = 0; i < 3; ++i) {
      images.push_back(dense(40 + i));
      write_file(d + "/" + std::to_string(i) + ".pgm", pgm(images.back()));
      manifest += std::string(i ? ", " : "") + "{\"image\": \"" + std::to_string(i) + ".pgm\"}";
    }
    manifest += "]}";
    write_file(d + "/vek.json", Bytes(manifest.begin(), manifest.end()));
    return d;
  }

  Bytes grab(unsigned entry) { return grabbed(vek, entry, dir); }

  // Every entry holds `images[i]` and the file checks clean.
  void expect_entries(const std::vector<Bytes>& images, const std::string& context) {
    for (unsigned i = 0; i < images.size(); ++i) {
      EXPECT_EQ(hex(grab(i)), hex(images[i])) << context << ": entry " << i;
    }
    const RunResult check = run_vek({}, {"check", vek});
    EXPECT_EQ(check.out, "") << context;
    EXPECT_EQ(check.status, 0) << context;
  }

  // Starts `first` and, once it holds its lock, `second`; gives both runs.
  std::pair<RunResult, RunResult> race(const std::vector<std::string>& first,
                                       const std::vector<std::string>& second) {
    const struct stat file = stat_of(vek.c_str());
    Started a(first);
    wait_until_locked(vek);
    Started b(second);
    wait_until_waiting(file);
    a.release();
    RunResult second_run = b.finish();
    return {a.finish(), second_run};
  }

  TempDir dir;
  const std::string vek = dir.path("pics.vek");
  VekFile f;
  std::vector<Bytes> old_images;
};

TEST_F(Races, TwoGrowingPutsBothLand) {
  const Bytes a = dense(1), b = dense(2);
  const auto [first, second] = race(held_at("fallocate", 1, put(0, image("a.pgm", a), true)),
                                    put(1, image("b.pgm", b), true));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "vek: " + vek + WAITING) << "a wait past the quiet second is told once";
  expect_entries({a, b, old_images[2]}, "both grown");
}

TEST_F(Races, PokeVekGrowingTheLastEntryWaitsForAPutInPlace) {
  const Bytes a = sparse(5), c = dense(3);
  const auto [first, second] =
      race(held_at("fsync", 1, put(0, image("a.pgm", a))),
           {poke_vek_path(), vek, "2", raw("c.raw", c), std::to_string(W), std::to_string(H)});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out + second.err, "") << "poke_vek waits silently";
  expect_entries({a, old_images[1], c}, "in place, then grown by poke_vek");
}

TEST_F(Races, APutKilledWhileAnotherHoldsTheFileLeavesBothEntriesWhole) {
  const Bytes a = sparse(5), b = sparse(6);
  // The first holds the file from before its reservation; the second, started meanwhile, is
  // killed once its slot would name its copy past the old end (before its second flush).
  const struct stat file = stat_of(vek.c_str());
  Started first(held_at("fallocate", 1, put(1, image("b.pgm", b))));
  wait_until_locked(vek);
  // strace kills it as it enters its second flush, which never runs; without an undo, whose
  // flushes would come first, the flushes are the commit's.
  std::vector<std::string> second_put = put(0, image("a.pgm", a));
  second_put.push_back("--no-undo");
  Started second(traced("fsync", "inject=fsync:signal=SIGKILL:when=2", second_put));
  wait_until_waiting(file);
  first.release();
  EXPECT_NE(second.finish().status, 0);
  EXPECT_NE(slot_of(read_file(vek), 0), slot_of(f.bytes(), 0)) << "killed before its slot moved";
  const RunResult r = first.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  // Entry 0 names its old image or its new one, whole; entry 1 has the new one.
  const Bytes zero = grab(0);
  EXPECT_TRUE(zero == a || zero == old_images[0]) << hex(zero);
  expect_entries({zero, b, old_images[2]}, "after a killed put");
}

TEST_F(Races, AReaderWaitsForAnEntryHalfWritten) {
  const Bytes c = dense(3);
  const std::string out = dir.path("out.raw");
  const auto [first, second] = race(
      held_at("writev", 1,
              {poke_vek_path(), vek, "2", raw("c.raw", c), std::to_string(W), std::to_string(H)}),
      {grab_vek_path(), vek, "2", out});
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(hex(read_file(out)), hex(c)) << "grab_vek read the entry whole, after the patch";
}

TEST_F(Races, APackWaitsForAPutAndReplacesTheFileWhole) {
  std::vector<Bytes> packed;
  const std::string d = pack_dir(packed);
  const auto [first, second] =
      race(held_at("fsync", 1, put(0, image("a.pgm", sparse(5)))), {vek_program(), "pack", d, vek});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "vek: " + vek + WAITING);
  expect_entries(packed, "put, then packed over");
}

TEST_F(Races, APutWaitingForAPackGoesIntoTheNewFile) {
  std::vector<Bytes> packed;
  const std::string d = pack_dir(packed);
  const Bytes a = sparse(5);
  const auto [first, second] =
      race(held_at("rename", 1, {vek_program(), "pack", d, vek}), put(0, image("a.pgm", a)));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "vek: " + vek + WAITING);
  packed[0] = a;
  expect_entries(packed, "packed, then put into the new file");
}

TEST_F(Races, WhereTheFileSystemKeepsNoLocksTheWorkIsDoneUnlocked) {
  const std::string out = dir.path("out.raw"), c = raw("c.raw", dense(3));
  const std::string a = image("a.pgm", sparse(5));
  // strace fails every fcntl call with the error a file system without locks gives.
  for (const std::string error : {"ENOLCK", "EINVAL"}) {
    const auto without_locks = [&](const std::vector<std::string>& argv) {
      return run(traced("fcntl", "inject=fcntl:error=" + error, argv));
    };
    write_file(vek, f.bytes());
    RunResult r =
        without_locks({poke_vek_path(), vek, "2", c, std::to_string(W), std::to_string(H)});
    EXPECT_EQ(r.out + r.err, "") << error;
    EXPECT_EQ(r.status, 0) << error;
    r = without_locks(put(0, a));
    EXPECT_EQ(r.out + r.err, "") << error;
    EXPECT_EQ(r.status, 0) << error;
    r = without_locks({grab_vek_path(), vek, "2", out});
    EXPECT_EQ(r.out, "Data dumped to file " + out + "\nWidth: 16, Height: 8\n") << error;
    EXPECT_EQ(r.status, 0) << error;
    EXPECT_EQ(hex(read_file(out)), hex(dense(3))) << error;
    r = without_locks({vek_program(), "check", vek});
    EXPECT_EQ(r.out + r.err, "") << error;
    EXPECT_EQ(r.status, 0) << error;
    expect_entries({sparse(5), old_images[1], dense(3)}, error);
  }
}

TEST_F(Races, ALockRefusedForAnotherReasonIsAFailure) {
  const auto refusing = [&](const std::vector<std::string>& argv) {
    return run(traced("fcntl", "inject=fcntl:error=EPERM", argv));
  };
  const std::string c = raw("c.raw", dense(3));
  RunResult r = refusing({poke_vek_path(), vek, "2", c, std::to_string(W), std::to_string(H)});
  EXPECT_EQ(r.out, "Couldn't open " + vek + " for update\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  r = refusing({grab_vek_path(), vek, "2", dir.path("out.raw")});
  EXPECT_EQ(r.out, "Couldn't open " + vek + "\n  Exiting!!!\n");
  EXPECT_EQ(r.status, 1);
  r = refusing({vek_program(), "info", vek});
  EXPECT_EQ(r.err, "vek: " + vek + ": cannot lock: Operation not permitted\n");
  EXPECT_EQ(r.status, 1);
  r = refusing(put(0, image("a.pgm", sparse(5))));
  EXPECT_EQ(r.err, "vek: " + vek + ": cannot lock: Operation not permitted\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(hex(read_file(vek)), hex(f.bytes()));
}

TEST_F(Races, TwoWritersStartedTogetherBothLandEveryRound) {
  const std::string a = image("a.pgm", sparse(5));
  const std::string b = image("b.pgm", dense(2));
  for (int round = 0; round < 25; ++round) {
    write_file(vek, f.bytes());
    // Which starts first alternates; neither waits for the other to start.
    const bool put_first = round % 2 == 0;
    Started one(put_first ? put(0, a) : put(1, b, true));
    Started other(put_first ? put(1, b, true) : put(0, a));
    const RunResult r1 = one.finish(), r2 = other.finish();
    ASSERT_EQ(r1.status, 0) << "round " << round << ": " << r1.err;
    ASSERT_EQ(r2.status, 0) << "round " << round << ": " << r2.err;
    expect_entries({sparse(5), dense(2), old_images[2]}, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vek::test
