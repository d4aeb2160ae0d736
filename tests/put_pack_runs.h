// Shared by the end-to-end tests of vek: the files of a put, a pack or an import, the runs of
// the vek program (plain, under a preloaded library, under fiu-run) and of grab_vek, and the
// promises checked after a run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/vek_bytes.h"

namespace vek::test {

/// Path of the built vek program and of the test preload that fails or kills at a call.
std::string vek_program();
std::string fault_preload();

/// `vek` with these arguments, run through `prefix` (a tool that runs a program, or nothing).
RunResult run_vek(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                  const RunOptions& options = {});

/// What grab_vek takes out of entry `entry` of `vek`, through a RAW file in `dir`; a run that
/// fails fails the test.
Bytes grabbed(const std::string& vek, unsigned entry, const TempDir& dir);

/// One call the program made, as the preload traces it.
struct Call {
  std::string name;
  std::uint64_t size = 0;    ///< for pwrite: the bytes written
  std::uint64_t offset = 0;  ///< for pwrite: where
};

/// The calls of a run under the preload with tracing on, in order (call N is element N - 1).
std::vector<Call> traced_calls(const std::vector<std::string>& args, const std::string& trace);

/// The preload set to fail call `n` (with `error`) or, when `kill`, to end the run there.
std::vector<std::string> preloaded(std::size_t n, bool kill, int error = 5);

/// fiu-run with its POSIX preload, failing the calls of libfiu's failure point `point` from the
/// first on. Its own preload keeps a string to the end, which a leak checker must not count;
/// the suppression for that is written into `dir`.
std::vector<std::string> under_fiu(const std::string& point, const TempDir& dir);

/// A put to try: the file before, the image, and the file a complete put leaves.
struct PutCase {
  std::string what;
  Bytes before;
  unsigned index = 0;
  Bytes image;
  bool grow = false;
  std::vector<unsigned> puts;  ///< the entries that show the new image afterwards
  Bytes after;                 ///< the file after a complete put
  bool unshare = false;        ///< this slot alone moves
};

/// Three entries of `width` × `height`: 0 and 2 share the first place, 1 is stored last. The
/// cases: in place through a shared place, the entry stored last growing the file, grown
/// through a shared place, and grown unshared (a slot of the shared place alone).
std::vector<PutCase> put_cases(unsigned width, unsigned height);

/// Checks the promise of a put that did not complete: every entry gives its old image or, for
/// the entries put, the new one; bytes changed only in the entry's place, past the old end and
/// in its slots.
void expect_whole_images(const PutCase& c, const Bytes& now, const std::string& context);

/// A pack to try: a directory with vek.json and RAW images, and the file it must make.
struct PackCase {
  std::string dir;
  std::string out;
  Bytes old_out;  ///< what OUT holds before the run
  Bytes made;     ///< the whole new file
};

/// Writes the directory for packing four entries of `width` × `height` (one sharing a place).
PackCase pack_case(const TempDir& root, unsigned width, unsigned height);

/// The names in a directory other than `keep`: a failed pack leaves none.
std::vector<std::string> names_besides(const std::string& dir, const std::string& keep);

/// Every entry of the VEK file `vek` as it is now gives `want`.
void expect_images(const std::string& vek, const std::vector<Bytes>& want,
                   const std::string& context);

/// The size of the entries of an import's project file.
inline constexpr unsigned PROJECT_WIDTH = 32, PROJECT_HEIGHT = 24;

/// Five entries of the project's size with room to spare: 0, 1, 2 and 3 stored in order (3
/// last), 4 sharing 1's place.
SampleFile import_project();

/// An image of the project's size with fewer visible bytes than any of the project's: it fits
/// every room.
Bytes sparse_picture(unsigned seed);

/// The longest encoding an image of the project's size can have: it fits no room but the last.
Bytes dense_picture(unsigned seed);

}  // namespace vek::test
