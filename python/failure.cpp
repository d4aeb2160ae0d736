/*
 * Turns a Failure, a plain value that C++ code can return without touching Python, into a raised
 * Python exception. add_exceptions fills a set of static class pointers when the module is
 * imported; raise_failure later picks one through class_of, or builds an OSError for the system
 * kind. The pointers are null until add_exceptions has run, so it has to come before anything that
 * can raise. Both need the GIL, while system_failure touches no Python object.
 */
#include "python/failure.h"

#include <cstring>

namespace py = pybind11;

namespace vek_python {

namespace {

// The classes, made once when the module is imported and kept for the process's life (a
// module's exceptions are never unloaded).
PyObject* error_class = nullptr;
PyObject* format_error_class = nullptr;
PyObject* broken_entry_class = nullptr;
PyObject* no_room_class = nullptr;
PyObject* overlap_class = nullptr;
PyObject* locked_class = nullptr;

// PyErr_NewExceptionWithDoc gives a new reference, which the static pointer keeps; the module
// attribute borrows and so counts its own. Deleting vek.NoRoom from the module therefore leaves
// the pointer good.
PyObject* add_class(py::module_& module, const char* name, const char* doc, PyObject* base) {
  const std::string qualified = std::string("vek.") + name;
  PyObject* made = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (made == nullptr) throw py::error_already_set();
  module.attr(name) = py::reinterpret_borrow<py::object>(made);
  return made;
}

// A closed file and a bad value share ValueError, so a script tells them apart by the message
// alone.
PyObject* class_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::format:
      return format_error_class;
    case FailureKind::broken_entry:
      return broken_entry_class;
    case FailureKind::no_room:
      return no_room_class;
    case FailureKind::overlap:
      return overlap_class;
    case FailureKind::locked:
      return locked_class;
    case FailureKind::system:
      return PyExc_OSError;
    case FailureKind::value:
    case FailureKind::closed:
      break;
  }
  return PyExc_ValueError;
}

}  // namespace

void add_exceptions(py::module_& module) {
  // Made first, because the classes below take it as their base.
  error_class = add_class(module, "Error", "Base of the errors of a VEK file's contents and locks.",
                          PyExc_Exception);
  format_error_class =
      add_class(module, "FormatError",
                "The file is no VEK file, or its header or table is broken, or a palette file "
                "cannot be read; the message is the program's.",
                error_class);
  // Derives from FormatError, so a script that wants to treat it apart has to catch it before
  // FormatError.
  broken_entry_class =
      add_class(module, "BrokenEntry",
                "An entry cannot be taken out; the message is the line `vek check` prints for it "
                "(`entry 3: row 3: ...`), and `entry` is its index.",
                format_error_class);
  no_room_class = add_class(
      module, "NoRoom",
      "The new encoding of an entry is longer than the room it has: `needs` and `room` are the "
      "bytes; put(..., grow=True) or batch(grow=True) moves it to the end of the file.",
      error_class);
  overlap_class = add_class(
      module, "Overlap",
      "Another entry's records run into the entry's place, so a write in place would change it; "
      "grow=True moves the entry to the end of the file.",
      error_class);
  locked_class =
      add_class(module, "Locked",
                "Another program held the file's lock for as long as open(..., timeout=) waited.",
                error_class);
}

Failure system_failure(const std::string& words, int error) {
  return {.kind = FailureKind::system, .words = words + std::strerror(error), .error = error};
}

void raise_failure(const Failure& failure) {
  if (failure.kind == FailureKind::system) {
    // OSError(errno, words): `errno` set, and `str()` the words after `[Errno N]`.
    py::object raised =
        py::reinterpret_borrow<py::object>(PyExc_OSError)(failure.error, failure.words);
    // OSError makes the subclass of the errno (FileNotFoundError, ...): raised as that.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
  }
  PyObject* type = class_of(failure.kind);
  py::object raised = py::reinterpret_borrow<py::object>(type)(failure.words);
  // The default of -1 means no entry: the attribute is then absent. Entry 0 is a real one and is
  // set.
  if (failure.entry >= 0) raised.attr("entry") = failure.entry;
  if (failure.kind == FailureKind::no_room) {
    raised.attr("needs") = failure.needs;
    raised.attr("room") = failure.room;
  }
  PyErr_SetObject(type, raised.ptr());
  throw py::error_already_set();
}

}  // namespace vek_python
