// Bytes that vanish under a mapping: files are read through mappings, and should another
// program cut one short while it is read, touching the lost bytes raises SIGBUS. These turn
// that into the run's failure message.
#pragma once

#include <cstdint>

namespace vek {

/// From now on, bytes that vanish under a mapping end the process with status 1 and `message`
/// on standard output, or `after_writing` once note_output_written() has been called (nullptr:
/// `message` then too). Both are copied; later calls replace them.
void report_vanished_bytes_as(const char* message, const char* after_writing = nullptr);

/// Tells that the output file has been written to, so that `after_writing` applies from now.
void note_output_written();

/// Should bytes vanish, the file `fd` is first cut back to `length` bytes (a growth taken back
/// before the process ends); a negative `fd` forgets it.
void cut_back_on_vanished_bytes(int fd, std::uint64_t length);

}  // namespace vek
