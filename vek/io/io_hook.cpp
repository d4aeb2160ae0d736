/*
 * Holds one process-wide hook and one fault, which reach() and step_fails() look up at each call.
 */
#include "vek/io/io_hook.h"

namespace vek {

namespace {

// Plain pointers without synchronisation: set them while no other thread does I/O.
IoHook current_hook = nullptr;
IoFault current_fault = nullptr;

}  // namespace

void set_io_hook(IoHook hook) {
  current_hook = hook;
}

void reach(IoPoint point) {
  if (current_hook != nullptr) current_hook(point);
}

void set_io_fault(IoFault fault) {
  current_fault = fault;
}

// With no fault set, gives false and leaves errno alone.
bool step_fails(IoStep step) {
  return current_fault != nullptr && current_fault(step);
}

}  // namespace vek
