#include "vek/io/temporary_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "support/files.h"

namespace vek {
namespace {

// The names in `dir`, beside the target's.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    names.push_back(item.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporaryFile, IsMadeBesideTheTargetUnderARandomHiddenName) {
  test::TempDir dir;
  const std::string target = dir.path("out.png");
  TemporaryFile a(target, 0600), b(target, 0600);
  ASSERT_TRUE(a.is_open());
  ASSERT_TRUE(b.is_open());
  EXPECT_NE(a.path(), b.path());
  for (const TemporaryFile* file : {&a, &b}) {
    EXPECT_TRUE(file->path().starts_with(dir.path(".out.png."))) << file->path();
    EXPECT_TRUE(file->path().ends_with(".tmp")) << file->path();
  }
  struct stat info;
  ASSERT_EQ(::stat(a.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TemporaryFile, IsRemovedUnlessRenamedAndRenamedReplacesTheTarget) {
  test::TempDir dir;
  const std::string target = dir.path("out");
  test::write_file(target, test::bytes({1}));
  { TemporaryFile dropped(target, 0644); }
  EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"out"});
  {
    TemporaryFile kept(target, 0644);
    ASSERT_TRUE(kept.file().write("\2\3", 2));
    ASSERT_TRUE(kept.rename_to(target));
    EXPECT_EQ(kept.path(), "");
  }
  EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"out"});
  EXPECT_EQ(test::read_file(target), test::bytes({2, 3}));
}

TEST(TemporaryFile, AMissingDirectoryIsAFailureWithItsReason) {
  test::TempDir dir;
  TemporaryFile file(dir.path("missing/out"), 0644);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(file.path(), "");
}

// A child makes `count` temporary files in `dir`, renames one of them, and is then ended by
// `signal`: raised, or for SIGPIPE a write to a pipe no one reads. Gives its wait status.
int ended_by(int signal, const std::string& dir, int count) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::unique_ptr<TemporaryFile>> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(std::make_unique<TemporaryFile>(dir + "/out" + std::to_string(i), 0644));
      if (!files.back()->is_open()) ::_exit(100);
    }
    if (!files[0]->rename_to(dir + "/out0")) ::_exit(101);
    if (signal == SIGPIPE) {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(102);
      ::close(ends[0]);
      (void)!::write(ends[1], "x", 1);
    } else {
      ::raise(signal);
    }
    ::_exit(103);  // the signal did not end the run
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(RemovedOnSignal, EachSignalRemovesEveryTemporaryFileAndEndsTheRunByItself) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempDir dir;
    // More files than a block of the list holds, as an export on many threads has.
    const int status = ended_by(signal, dir.path(""), 100);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"out0"});
  }
}

TEST(RemovedOnSignal, ASignalIgnoredFromTheStartStaysIgnored) {
  test::TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    TemporaryFile file(dir.path("out"), 0644);
    ::raise(SIGHUP);
    ::_exit(file.is_open() && file.rename_to(dir.path("out")) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace vek
