/*
 * Writes a new file from pictures in memory by handing them to the pack one at a time through a
 * source object. The outcome is then sorted into failures of the request and failures of the
 * system.
 */
#include "python/pack.h"

#include <cerrno>

#include "vek_cli/common/pack_messages.h"

namespace vek_python {

namespace {

// The pictures, given to the pack one at a time.
class PicturesInMemory : public vek::PackSource {
 public:
  explicit PicturesInMemory(const std::vector<std::vector<std::uint8_t>>& pictures)
      : pictures_(pictures) {}
  bool import(std::size_t index, vek::File& raw) override {
    return raw.write(pictures_[index].data(), pictures_[index].size());
  }

 private:
  // A reference, not a copy: the vector must outlive the source, as it does within pack_pictures.
  const std::vector<std::vector<std::uint8_t>>& pictures_;
};

}  // namespace

std::optional<Failure> pack_pictures(const std::string& out, const vek::PackHeader& header,
                                     const std::vector<std::vector<std::uint8_t>>& pictures) {
  PicturesInMemory source(pictures);
  // Each entry stored on its own, as a manifest that names no "shares" has them.
  const std::vector<std::optional<std::size_t>> shares(pictures.size());
  const vek::PackResult result = vek::pack_file(out, header, shares, source);
  if (result.status == vek::PackStatus::done) return std::nullopt;
  const std::string words =
      vek_cli::pack_failure(result, "pictures", out, "cannot write it to /tmp");
  // These outcomes come from what was asked for, so they are value failures without an error
  // number. All others fall through to a system failure, where EIO fills in for a missing number.
  switch (result.status) {
    case vek::PackStatus::too_many:
    case vek::PackStatus::bad_share:
    case vek::PackStatus::differs:
    case vek::PackStatus::out_of_reach:
    case vek::PackStatus::linked:
      return Failure{.kind = FailureKind::value, .words = words};
    default:
      break;
  }
  return Failure{
      .kind = FailureKind::system, .words = words, .error = result.error != 0 ? result.error : EIO};
}

}  // namespace vek_python
