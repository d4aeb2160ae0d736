#include "vek/io/lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/files.h"
#include "support/waiting.h"

namespace vek {
namespace {

ino_t inode_of(const File& file) {
  struct stat st {};
  EXPECT_EQ(::fstat(file.descriptor(), &st), 0);
  return st.st_ino;
}

// A writer that asks without a quiet wait: it waits in the kernel at once, where /proc/locks
// shows it.
constexpr std::chrono::milliseconds AT_ONCE{0};

TEST(Lock, ReadersShareAndAWriterWaitsForThemAll) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  test::write_file(name, test::Bytes(16, 1));
  const struct stat file = test::stat_of(name.c_str());

  LockedFile first = open_locked(name.c_str(), LockKind::shared);
  LockedFile second = open_locked(name.c_str(), LockKind::shared);
  ASSERT_EQ(first.status, LockStatus::held);
  ASSERT_EQ(second.status, LockStatus::held);

  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    LockedFile locked = open_locked(name.c_str(), LockKind::exclusive, {}, AT_ONCE);
    EXPECT_EQ(locked.status, LockStatus::held);
    writer_in = true;
  });
  // The writer is seen waiting behind both readers; with one gone, waiting again behind the
  // other (the kernel wakes it and it asks anew), or in, wrongly.
  const auto waits_behind = [&](int readers) {
    const test::FileLocks locks = test::locks_on(file);
    return writer_in || (locks.held == readers && locks.waiting == 1);
  };
  ASSERT_TRUE(test::eventually([&] { return waits_behind(2); }));
  EXPECT_FALSE(writer_in) << "a writer took the file while readers held it";
  first.file.close();
  ASSERT_TRUE(test::eventually([&] { return waits_behind(1); }));
  EXPECT_FALSE(writer_in) << "a writer took the file while a reader still held it";
  second.file.close();
  writer.join();
  EXPECT_TRUE(writer_in);
}

// Whether thread `tid` of this process is pausing between two tries of a lock.
bool pausing(pid_t tid) {
  const std::optional<long> call = test::system_call_of(::getpid(), tid);
  return call == SYS_clock_nanosleep || call == SYS_nanosleep;
}

TEST(Lock, AWaitLongerThanASecondIsToldOnceAndAShortOneNot) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  test::write_file(name, test::Bytes(16, 1));
  const struct stat file = test::stat_of(name.c_str());

  struct Case {
    std::chrono::milliseconds quiet;  // the reader's quiet wait
    int notices;
  };
  // The holder lets go once the reader has waited past its quiet wait (it waits in the
  // kernel), or once it has tried and failed within it (it pauses before the next try).
  const Case cases[] = {{AT_ONCE, 1}, {std::chrono::hours(1), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("a quiet wait of " + std::to_string(c.quiet.count()) + " ms");
    LockedFile holder = open_locked(name.c_str(), LockKind::exclusive);
    ASSERT_EQ(holder.status, LockStatus::held);
    std::atomic<int> notices{0};
    std::atomic<pid_t> reader_id{0};
    std::atomic<bool> reader_in{false};
    std::thread reader([&] {
      reader_id = static_cast<pid_t>(::syscall(SYS_gettid));
      LockedFile locked = open_locked(
          name.c_str(), LockKind::shared, [&] { ++notices; }, c.quiet);
      EXPECT_EQ(locked.status, LockStatus::held);
      reader_in = true;
    });
    ASSERT_TRUE(test::eventually([&] {
      return c.notices > 0 ? notices > 0 && test::locks_on(file).waiting == 1
                           : reader_id != 0 && pausing(reader_id);
    }));
    EXPECT_FALSE(reader_in);
    holder.file.close();
    reader.join();
    EXPECT_EQ(notices, c.notices);
  }
}

TEST(Lock, ABoundedWaitEndsAtItsBoundOrWhenGivenUpAndTellsNoOne) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  test::write_file(name, test::Bytes(16, 1));

  struct Case {
    const char* what;
    std::chrono::milliseconds bound;
    bool given_up_by_caller;  // else by the bound
  };
  const Case cases[] = {{"at its bound", AT_ONCE, false},
                        {"given up while it pauses", std::chrono::hours(1), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockedFile holder = open_locked(name.c_str(), LockKind::exclusive);
    ASSERT_EQ(holder.status, LockStatus::held);
    std::atomic<int> notices{0};
    std::atomic<bool> give_up{false};
    std::atomic<pid_t> waiter_id{0};
    LockedFile waited;
    std::thread waiter([&] {
      waiter_id = static_cast<pid_t>(::syscall(SYS_gettid));
      waited = open_locked(
          name.c_str(), LockKind::shared, [&] { ++notices; }, c.bound,
          [&] { return give_up.load(); });
    });
    if (c.given_up_by_caller) {
      ASSERT_TRUE(test::eventually([&] { return waiter_id != 0 && pausing(waiter_id); }));
      give_up = true;
    }
    waiter.join();
    EXPECT_EQ(waited.status, LockStatus::given_up);
    EXPECT_FALSE(waited.file.is_open());
    EXPECT_EQ(notices, 0);
  }
  // Free, the file is locked at once, whatever the bound.
  const LockedFile free =
      open_locked(name.c_str(), LockKind::shared, {}, AT_ONCE, [] { return true; });
  EXPECT_EQ(free.status, LockStatus::held);
}

TEST(Lock, AFileRenamedOverWhileWaitingIsLeftForTheOneThatReplacedIt) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  const std::string replacement = dir.path("new.vek");
  test::write_file(name, test::Bytes(16, 1));
  test::write_file(replacement, test::Bytes(16, 2));
  const struct stat old_file = test::stat_of(name.c_str());

  LockedFile holder = open_locked(name.c_str(), LockKind::exclusive);
  ASSERT_EQ(holder.status, LockStatus::held);
  LockedFile waited;
  std::thread writer([&] { waited = open_locked(name.c_str(), LockKind::exclusive, {}, AT_ONCE); });
  ASSERT_TRUE(test::eventually([&] { return test::locks_on(old_file).waiting == 1; }));
  // As a pack does: the new file takes the name while the old one is still locked.
  ASSERT_EQ(std::rename(replacement.c_str(), name.c_str()), 0);
  File now_named = File::open_for_reading(name.c_str());
  holder.file.close();
  writer.join();

  ASSERT_EQ(waited.status, LockStatus::held);
  EXPECT_EQ(inode_of(waited.file), inode_of(now_named));
}

TEST(Lock, AMissingFileIsNotOpened) {
  test::TempDir dir;
  const LockedFile locked = open_locked(dir.path("missing").c_str(), LockKind::shared);
  EXPECT_FALSE(locked.file.is_open());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vek
