// What the fuzz targets share: a scratch directory, whole files, and in-process runs of the
// tools' main procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::fuzz {

using Bytes = std::vector<std::uint8_t>;

/// A directory made once per fuzzing process (in /dev/shm where it can be); standard output
/// is sent to /dev/null with it.
const std::string& scratch_dir();

/// Writes a whole file.
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
/// Reads a whole file; empty when it is missing.
Bytes read_file(const std::string& path);

/// Runs a main procedure with these arguments (argument 0 included) and gives its status.
int run_main(int (*procedure)(int, char**), const std::vector<std::string>& args);

/// Little-endian 16 bits at `p`.
inline unsigned u16(const std::uint8_t* p) {
  return p[0] | p[1] << 8u;
}
/// Little-endian 32 bits at `p`.
inline std::uint32_t u32(const std::uint8_t* p) {
  return u16(p) | std::uint32_t(u16(p + 2)) << 16;
}

/// Stops the process with a message when `ok` is false: libFuzzer keeps the input.
void check(bool ok, const char* what);

}  // namespace vek::fuzz
