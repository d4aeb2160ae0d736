/*
 * Turns failures into a printed message and an exit status. fail_to_locate() picks the text for a
 * locate status, while both report_vanished_bytes_of() overloads format theirs in advance and hand
 * them to report_vanished_bytes_as().
 */
#include "tool_common/messages.h"

#include <cstdarg>
#include <cstdio>

#include "vek/io/vanished.h"

namespace vek {

int fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  return EXIT_FAILED;
}

void report_vanished_bytes_of(const char* name) {
  char message[4096];
  std::snprintf(message, sizeof message, MSG_CANT_READ, name);
  report_vanished_bytes_as(message);
}

void report_vanished_bytes_of(const char* name, std::uint16_t index) {
  char before[4096], after[4096];
  std::snprintf(before, sizeof before, MSG_CANT_READ, name);
  // A name too long for its buffer is truncated, and the text stays null-terminated.
  std::snprintf(after, sizeof after, MSG_CUT_WHILE_WRITING, name, unsigned{index});
  report_vanished_bytes_as(before, after);
}

int fail_to_locate(LocateStatus status, const char* vek_name, std::uint16_t index,
                   const VekHeader& header) {
  switch (status) {
    case LocateStatus::no_memory:
      return fail(MSG_NO_MEMORY);
    case LocateStatus::read_failed:
      return fail(MSG_CANT_READ, vek_name);
    case LocateStatus::no_entry:
      return fail(MSG_NO_ENTRY, unsigned{index}, vek_name, unsigned{header.entry_count});
    // `found` has no text of its own: passed here, it would print MSG_BAD_FORMAT and still give
    // EXIT_FAILED.
    case LocateStatus::bad_format:
    case LocateStatus::found:
      break;
  }
  return fail(MSG_BAD_FORMAT);
}

}  // namespace vek
