#include "vek_cli/vek_input.h"

#include "vek_cli/diagnostics.h"

namespace vek_cli {

VekInput open_vek(const std::string& name) {
  VekInput input;
  input.name = name;
  input.file = vek::File::open_for_reading(name.c_str());
  if (!input.file.is_open()) {
    input.status = fail(name, system_error());
    return input;
  }
  vek::LayoutRead read = vek::read_layout(input.file);
  switch (read.status) {
    case vek::LayoutStatus::ok:
      input.layout = std::move(read.layout);
      return input;
    case vek::LayoutStatus::read_failed:
      input.status = fail(name, "cannot read: " + system_error());
      return input;
    case vek::LayoutStatus::broken:
      break;
  }
  input.status = EXIT_FAILED;
  input.broken = read.problem;
  return input;
}

}  // namespace vek_cli
