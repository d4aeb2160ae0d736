// How the module's failures reach a script: each kind as the exception it catches, in the
// programs' words. The C++ side returns them; the binding raises them, its GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace vek_python {

/// Which exception a failure is raised as.
enum class FailureKind {
  format,        ///< vek.FormatError: not a VEK file, a broken header or table, a bad palette
  broken_entry,  ///< vek.BrokenEntry: an entry that cannot be taken out
  no_room,       ///< vek.NoRoom: an encoding longer than the entry's room
  overlap,       ///< vek.Overlap: another entry's records run into the entry's place
  locked,        ///< vek.Locked: another program held its lock for as long as was waited
  system,        ///< OSError: the system failed a call; `error` is its errno
  value,         ///< ValueError: a picture or an argument the call cannot take
  closed,        ///< ValueError: the File was closed
};

/// A failure, with what its exception carries.
struct Failure {
  FailureKind kind = FailureKind::value;
  /// The words, as the programs print them after `vek: `.
  std::string words;
  std::uint64_t needs = 0;  ///< for no_room: bytes of the new encoding
  std::uint64_t room = 0;   ///< for no_room: bytes the entry has
  int error = 0;            ///< for system: errno
  int entry = -1;           ///< for broken_entry, no_room and overlap: the entry
};

/// Makes the exception classes of the module: vek.Error and those derived from it.
void add_exceptions(pybind11::module_& module);

/// Raises `failure` as its exception; the GIL must be held.
[[noreturn]] void raise_failure(const Failure& failure);

/// A failure of the system, in the words `words` then the system's for errno.
Failure system_failure(const std::string& words, int error);

}  // namespace vek_python
