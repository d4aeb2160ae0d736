#include "vek/extract.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/files.h"
#include "support/vek_bytes.h"
#include "vek/io/vanished.h"
#include "vek/working_block.h"

namespace vek {
namespace {

// In a child: locates entry 1 of a file, cuts the file to `length` bytes, then extracts the
// entry. Gives 10 + the ExtractStatus, VANISHED when the run ended on bytes that vanished under
// a mapping, or 128 + the signal that ended it.
constexpr int VANISHED = 1;
constexpr int READ_FAILED = 10 + static_cast<int>(ExtractStatus::read_failed);

int extract_after_cut(const test::Bytes& file, std::size_t length) {
  test::TempDir dir;
  test::write_file(dir.path("v"), file);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    report_vanished_bytes_as("");
    File vek = File::open_for_reading(dir.path("v").c_str());
    File raw = File::open_for_writing("/dev/null");
    WorkingBlock block;
    EntryPlace place;
    const HeaderRead head = read_header(vek);
    if (locate_entry(vek, head, 1, block, place) != LocateStatus::found) ::_exit(99);
    if (::truncate(dir.path("v").c_str(), static_cast<off_t>(length)) != 0) ::_exit(98);
    ::_exit(10 + static_cast<int>(extract_entry(vek, place, raw, head.header)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

TEST(ExtractEntry, AFileCutShortAfterTheEntryWasLocatedIsAReadFailure) {
  // Cut before the entry, inside it, and inside its last page: the sizes found when locating
  // bound the windows, and the size is looked at again once the rows are out.
  test::VekFile f;
  f.width = 500;
  f.height = 40;
  f.add_entry(test::reference_entry(test::sample_image(500, 40, 1), 500, 40));
  f.add_entry(test::reference_entry(test::sample_image(500, 40, 2), 500, 40));
  const test::Bytes file = f.bytes();
  const std::size_t entry = f.body_offset() + f.slots[1];
  for (std::size_t length : {std::size_t{0}, entry - 1, entry + 5000, file.size() - 10}) {
    const int status = extract_after_cut(file, length);
    EXPECT_TRUE(status == READ_FAILED || status == VANISHED)
        << "cut to " << length << ": status " << status;
  }
}

}  // namespace
}  // namespace vek
