#include "vek/io/reservation.h"

#include "vek/io/vanished.h"

namespace vek {

bool Reservation::take(std::uint64_t length) {
  const std::optional<std::uint64_t> old_length = file_.size();
  if (!old_length || !file_.reserve(length)) return false;
  if (length > *old_length) {
    old_length_ = *old_length;
    cut_back_on_vanished_bytes(file_.descriptor(), *old_length);
  }
  return true;
}

void Reservation::keep() {
  if (!old_length_) return;
  cut_back_on_vanished_bytes(-1, 0);
  old_length_.reset();
}

Reservation::~Reservation() {
  if (!old_length_) return;
  cut_back_on_vanished_bytes(-1, 0);
  // Nothing more can be done should this fail: the run already ends in a failure.
  (void)file_.truncate_to(*old_length_);
}

}  // namespace vek
