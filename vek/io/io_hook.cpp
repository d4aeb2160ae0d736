#include "vek/io/io_hook.h"

namespace vek {

namespace {

IoHook current_hook = nullptr;

}  // namespace

void set_io_hook(IoHook hook) {
  current_hook = hook;
}

void reach(IoPoint point) {
  if (current_hook != nullptr) current_hook(point);
}

}  // namespace vek
