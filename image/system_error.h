// The system's description of an error number, safe to ask from any thread.
#pragma once

#include <string>

namespace image {

/// The text for `error_number`, as strerror gives it.
std::string system_error_text(int error_number);

}  // namespace image
