// Opening the VEK file a command reads, with its header and table.
#pragma once

#include <string>

#include "vek/file.h"
#include "vek/survey.h"

namespace vek_cli {

/// A VEK file open for reading, and its layout.
struct VekInput {
  std::string name;
  vek::File file;
  vek::Layout layout;
  /// EXIT_DONE when the file is open and its header and table whole; otherwise EXIT_FAILED.
  int status = 0;
  /// Why the header or the table is broken, not yet reported; empty when they are whole or
  /// the failure was of the system, which is reported.
  std::string broken;
};

/// Opens `name` and reads its header and table, reporting a failure of the system.
VekInput open_vek(const std::string& name);

}  // namespace vek_cli
