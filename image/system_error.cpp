#include "image/system_error.h"

#include <cstring>

namespace image {

std::string system_error_text(int error_number) {
  // strerror may share one buffer between threads; the GNU strerror_r gives the text itself.
  char buffer[256];
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

}  // namespace image
