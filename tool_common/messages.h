// The messages both tools print, and the one way they print a failure.
#pragma once

#include <cstdint>

#include "vek/entry.h"

namespace vek {

inline constexpr char MSG_CANT_OPEN[] = "Couldn't open %s\n  Exiting!!!\n";
inline constexpr char MSG_NO_MEMORY[] = "Couldn't alloc memory for address table\n  Exiting!!!\n";
inline constexpr char MSG_BAD_FORMAT[] = "Incorrect file format\n  Exiting!!!\n";
inline constexpr char MSG_NO_ENTRY[] = "No entry %u in %s (entry count %u)\n  Exiting!!!\n";
inline constexpr char MSG_CANT_READ[] = "Couldn't read %s\n  Exiting!!!\n";
inline constexpr char MSG_CANT_WRITE[] = "Couldn't write %s\n  Exiting!!!\n";
inline constexpr char MSG_CUT_WHILE_WRITING[] =
    "Couldn't read %s: it was cut short while entry %u was being written\n  Exiting!!!\n";

/// Exit status of a run that failed.
inline constexpr int EXIT_FAILED = 1;

/// Prints one message on standard output and gives EXIT_FAILED, so that a failure path reads
/// `return fail(...)`.
[[gnu::format(printf, 1, 2)]] int fail(const char* format, ...);

/// Makes a read of `name` that fails part way through a mapping end the run with
/// MSG_CANT_READ for `name`.
void report_vanished_bytes_of(const char* name);
/// The same for the RAW file `name` of a patch of entry `index`: MSG_CUT_WHILE_WRITING once the
/// VEK file has been written to.
void report_vanished_bytes_of(const char* name, std::uint16_t index);

/// Prints the message for a LocateStatus other than `found` and gives EXIT_FAILED.
int fail_to_locate(LocateStatus status, const char* vek_name, std::uint16_t index,
                   const VekHeader& header);

}  // namespace vek
