#include "grab_vek/grab_vek.h"

#include <cstdio>

#include "tool_common/messages.h"
#include "tool_common/numeric_arg.h"
#include "vek/entry.h"
#include "vek/extract.h"
#include "vek/io/file.h"
#include "vek/io/lock.h"
#include "vek/working_block.h"

namespace {

constexpr char USAGE[] =
    "Usage GRAB_VEK.EXE <VEK File Name> <entry to dump>  <RAW File Name>\nExiting!!!!\n";
constexpr char CANT_CREATE[] = "Couldn't open %s for writing\n  Exiting!!!\n";
constexpr char RAW_IS_VEK[] = "Couldn't open %s for writing: it is the VEK file\n  Exiting!!!\n";
constexpr char DONE[] = "Data dumped to file %s\nWidth: %u, Height: %u\n";

}  // namespace

int grab_vek(int argc, char* argv[]) {
  if (argc < 4) return vek::fail(USAGE);
  const char* vek_name = argv[1];
  const std::uint16_t index = vek::parse_numeric_arg(argv[2]);
  const char* raw_name = argv[3];
  vek::report_file_size_limit_as_error();
  vek::report_vanished_bytes_of(vek_name);

  // Declared before the files, so that on every path the files are closed first.
  vek::WorkingBlock block;

  // Read under a shared lock, so that no writer of ours changes an entry half way through;
  // the wait for one is silent, as the tool's messages are fixed.
  vek::File vek_file = vek::open_locked(vek_name, vek::LockKind::shared).file;
  if (!vek_file.is_open()) return vek::fail(vek::MSG_CANT_OPEN, vek_name);

  // The RAW file is emptied only once it is known not to be the VEK file itself.
  vek::File raw_file = vek::File::open_for_writing(raw_name);
  if (!raw_file.is_open()) return vek::fail(CANT_CREATE, raw_name);
  if (raw_file.is_same_file(vek_file)) return vek::fail(RAW_IS_VEK, raw_name);
  if (!raw_file.truncate()) return vek::fail(CANT_CREATE, raw_name);

  const vek::HeaderRead head = vek::read_header(vek_file);
  vek::EntryPlace place;
  const vek::LocateStatus located = vek::locate_entry(vek_file, head, index, block, place);
  if (located != vek::LocateStatus::found) {
    return vek::fail_to_locate(located, vek_name, index, head.header);
  }

  switch (vek::extract_entry(vek_file, place, raw_file, head.header)) {
    case vek::ExtractStatus::bad_format:
      return vek::fail(vek::MSG_BAD_FORMAT);
    case vek::ExtractStatus::read_failed:
      return vek::fail(vek::MSG_CANT_READ, vek_name);
    case vek::ExtractStatus::write_failed:
      return vek::fail(vek::MSG_CANT_WRITE, raw_name);
    case vek::ExtractStatus::done:
      break;
  }
  if (!raw_file.close()) return vek::fail(vek::MSG_CANT_WRITE, raw_name);
  vek_file.close();
  block.release();

  std::printf(DONE, raw_name, unsigned{head.header.width}, unsigned{head.header.height});
  return 0;
}
