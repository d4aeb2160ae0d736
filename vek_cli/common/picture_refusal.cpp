#include "vek_cli/common/picture_refusal.h"

namespace vek_cli {

std::string picture_refusal(const image::ImportResult& imported, const std::string& file,
                            image::Size entries) {
  switch (imported.status) {
    case image::ImportStatus::done:
      return {};
    case image::ImportStatus::wrong_size:
      // The import's words give the image's own size: `IMAGE is W x H`.
      return imported.message + "; the entries of " + file + " are " +
             std::to_string(entries.width) + " x " + std::to_string(entries.height);
    case image::ImportStatus::refused:
    case image::ImportStatus::write_failed:
      break;
  }
  return imported.message;
}

}  // namespace vek_cli
