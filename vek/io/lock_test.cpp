#include "vek/io/lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/files.h"

namespace vek {
namespace {

using namespace std::chrono_literals;

ino_t inode_of(const File& file) {
  struct stat st {};
  EXPECT_EQ(::fstat(file.descriptor(), &st), 0);
  return st.st_ino;
}

TEST(Lock, ReadersShareAndAWriterWaitsForThemAll) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  test::write_file(name, test::Bytes(16, 1));

  LockedFile first = open_locked(name.c_str(), LockKind::shared);
  LockedFile second = open_locked(name.c_str(), LockKind::shared);
  ASSERT_EQ(first.status, LockStatus::held);
  ASSERT_EQ(second.status, LockStatus::held);

  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    LockedFile locked = open_locked(name.c_str(), LockKind::exclusive);
    EXPECT_EQ(locked.status, LockStatus::held);
    writer_in = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(writer_in) << "a writer took the file while readers held it";
  first.file.close();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(writer_in) << "a writer took the file while a reader still held it";
  second.file.close();
  writer.join();
  EXPECT_TRUE(writer_in);
}

TEST(Lock, AWaitLongerThanASecondIsToldOnceAndAShortOneNot) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  test::write_file(name, test::Bytes(16, 1));

  for (const auto held_for : {200ms, 1600ms}) {
    LockedFile holder = open_locked(name.c_str(), LockKind::exclusive);
    ASSERT_EQ(holder.status, LockStatus::held);
    int notices = 0;
    std::thread reader([&] {
      LockedFile locked = open_locked(name.c_str(), LockKind::shared, [&] { ++notices; });
      EXPECT_EQ(locked.status, LockStatus::held);
    });
    std::this_thread::sleep_for(held_for);
    holder.file.close();
    reader.join();
    EXPECT_EQ(notices, held_for > 1s ? 1 : 0) << "held for " << held_for.count() << " ms";
  }
}

TEST(Lock, AFileRenamedOverWhileWaitingIsLeftForTheOneThatReplacedIt) {
  test::TempDir dir;
  const std::string name = dir.path("f.vek");
  const std::string replacement = dir.path("new.vek");
  test::write_file(name, test::Bytes(16, 1));
  test::write_file(replacement, test::Bytes(16, 2));

  LockedFile holder = open_locked(name.c_str(), LockKind::exclusive);
  ASSERT_EQ(holder.status, LockStatus::held);
  LockedFile waited;
  std::thread writer([&] { waited = open_locked(name.c_str(), LockKind::exclusive); });
  std::this_thread::sleep_for(100ms);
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
