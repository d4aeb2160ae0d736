// The module `vek`: what a script calls, each call handed to the C++ side with the GIL
// released for the file work and the encoding, its failure raised as the module's exception.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "python/failure.h"
#include "python/open_file.h"
#include "python/pack.h"
#include "python/pictures.h"
#include "vek_cli/common/describe.h"

namespace py = pybind11;

namespace vek_python {

namespace {

using Pixels = py::array_t<std::uint8_t, py::array::c_style>;

// Runs `work` with the GIL released, then raises what it failed with.
template <typename Work>
void released(Work&& work) {
  // Kept outside the inner block because raising needs the GIL, which `free` takes back when that
  // block ends. `work` runs without it and must touch no Python object, so callers fetch data
  // pointers and convert arguments beforehand.
  std::optional<Failure> failed;
  {
    const py::gil_scoped_release free;
    failed = work();
  }
  if (failed) raise_failure(*failed);
}

// Entry `index` of a file of `count` entries, counted from the end when negative.
std::uint16_t entry_index(py::ssize_t index, std::size_t count) {
  // With 10 entries, -1 becomes 9, while -11 becomes -1 and is refused, as is 10. The range is
  // checked before the narrowing to 16 bits, which would otherwise turn 65536 into entry 0.
  const py::ssize_t from_start = index < 0 ? index + static_cast<py::ssize_t>(count) : index;
  if (from_start < 0 || from_start >= static_cast<py::ssize_t>(count)) {
    throw py::index_error("entry " + std::to_string(index) + " of a file of " +
                          std::to_string(count) + " entries");
  }
  return static_cast<std::uint16_t>(from_start);
}

std::string size_words(std::size_t width, std::size_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The bytes of a picture of `width` × `height` indices: RAW bytes, a (height, width) uint8
// array, or a PIL image of mode P or L, whose values are taken as the indices.
std::vector<std::uint8_t> picture_bytes(py::handle picture, std::size_t width, std::size_t height) {
  const std::size_t size = width * height;
  // Raw bytes carry no shape, so their length is the one thing that can be checked.
  if (py::isinstance<py::bytes>(picture) || py::isinstance<py::bytearray>(picture) ||
      py::isinstance<py::memoryview>(picture)) {
    // Python's own bytes() brings the three types to one form, and lays out a memoryview with gaps
    // as one run.
    const std::string bytes =
        py::module_::import("builtins").attr("bytes")(picture).cast<std::string>();
    if (bytes.size() != size) {
      throw py::value_error("a picture of " + size_words(width, height) + " is " +
                            std::to_string(size) + " bytes, not " + std::to_string(bytes.size()));
    }
    return {bytes.begin(), bytes.end()};
  }
  py::object array = py::reinterpret_borrow<py::object>(picture);
  // A PIL image is known by these two attributes, so the module works without PIL installed.
  if (py::hasattr(picture, "mode") && py::hasattr(picture, "getpalette")) {
    const std::string mode = py::str(picture.attr("mode"));
    if (mode != "P" && mode != "L") {
      throw py::value_error("a PIL image of mode " + mode +
                            " has colours, not indices; vek.from_rgb() turns them into indices");
    }
    array = py::module_::import("numpy").attr("asarray")(picture);
  }
  // The dtype must be uint8 itself. A bool array, which numpy could convert without loss, is
  // refused too, as are wider integers even when their values would fit.
  if (!py::isinstance<py::array>(array) ||
      !py::dtype::of<std::uint8_t>().is(py::reinterpret_borrow<py::array>(array).dtype())) {
    throw py::type_error(
        "a picture is a (height, width) numpy array of uint8, bytes, or a PIL "
        "image of mode P or L");
  }
  // Gives rows one after another without gaps, copying a transposed or strided view when needed.
  // The copy of `size` bytes at the end relies on that.
  const Pixels pixels = Pixels::ensure(array);
  if (pixels.ndim() != 2 || static_cast<std::size_t>(pixels.shape(0)) != height ||
      static_cast<std::size_t>(pixels.shape(1)) != width) {
    std::string shape;
    for (py::ssize_t i = 0; i < pixels.ndim(); ++i) {
      shape += (i == 0 ? "" : ", ") + std::to_string(pixels.shape(i));
    }
    throw py::value_error("the entries are " + size_words(width, height) +
                          ": a picture of shape (" + std::to_string(height) + ", " +
                          std::to_string(width) + "), not (" + shape + ")");
  }
  // The result owns its bytes, so callers may use it with the GIL released, whatever the script
  // then does to its array.
  return {pixels.data(), pixels.data() + size};
}

// A palette given as a (256, 3) uint8 array (read_palette's) or the name of a palette file.
image::Palette palette_argument(py::handle given) {
  // A string is a file name, or a word that load_palette knows, and is loaded on each call.
  // Reading the palette once with read_palette() and passing the array saves that.
  if (py::isinstance<py::str>(given)) {
    image::Palette palette;
    const std::string name = py::str(given);
    if (std::optional<Failure> failed = load_palette(name, palette)) raise_failure(*failed);
    return palette;
  }
  // Unlike Pixels this allows forced conversion, so a nested list of 256 triples is taken. What
  // cannot be converted gives a null array, not a Python error, and is caught by the test below.
  const auto rgb = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(
      py::reinterpret_borrow<py::object>(given));
  if (!rgb || rgb.ndim() != 2 || rgb.shape(0) != 256 || rgb.shape(1) != 3) {
    throw py::value_error("a palette is a (256, 3) uint8 array of RGB colours, or a file's name");
  }
  return palette_of(rgb.data(), "the palette given");
}

Pixels new_pixels(std::vector<py::ssize_t> shape) {
  return Pixels(std::move(shape));
}

// vek.File: the file, and the mode it was opened in.
struct PyFile {
  // Shared by the File, the copy of it that `__enter__` returns and its batches: closing through
  // one of them closes the file for the others.
  std::shared_ptr<OpenFile> file;
  std::string mode;
};

// A batch being gathered: committed when its `with` ends without an exception.
struct PyBatch {
  std::shared_ptr<OpenFile> file;
  bool grow = false;
  // Keyed by entry, so setting an entry again replaces its picture.
  BatchPictures pictures;
  // Set as a commit begins, not when it succeeds.
  bool committed = false;
};

PyFile open_file(const std::string& path, const std::string& mode, std::optional<double> timeout) {
  if (mode != "r" && mode != "r+") {
    throw py::value_error(
        "mode is \"r\" (read, shared lock) or \"r+\" (update, exclusive "
        "lock), not \"" +
        mode + "\"");
  }
  std::optional<std::chrono::milliseconds> wait;
  if (timeout) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well.
    if (!(*timeout >= 0)) throw py::value_error("timeout is seconds, 0 or more, or None");
    // Rounded up, so that a tiny wait such as 0.0001 seconds becomes 1 ms instead of 0.
    wait = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(*timeout * 1000)));
  }
  auto file = std::make_shared<OpenFile>();
  released([&] { return file->open(path, mode == "r+", wait); });
  return {file, mode};
}

Pixels read_entry(const PyFile& self, py::ssize_t index) {
  const vek::VekHeader header = self.file->header();
  const std::uint16_t entry = entry_index(index, header.entry_count);
  // The array is made and its pointer taken while the GIL is held, and `pixels` keeps the memory
  // alive during the read. If the read fails, released() raises and the partly filled array is
  // dropped.
  Pixels pixels = new_pixels({header.height, header.width});
  std::uint8_t* into = pixels.mutable_data();
  released([&] { return self.file->read(entry, into); });
  return pixels;
}

Pixels read_slice(const PyFile& self, const py::slice& range) {
  const vek::VekHeader header = self.file->header();
  py::ssize_t start = 0, stop = 0, step = 0, length = 0;
  // Clamps the bounds as Python does: [8:20] of 10 entries gives start 8 and length 2. A step of 0
  // makes it fail with Python's ValueError already set, which is passed on. An empty range goes on
  // with length 0 and gives an array of shape (0, height, width).
  if (!range.compute(static_cast<py::ssize_t>(header.entry_count), &start, &stop, &step, &length)) {
    throw py::error_already_set();
  }
  Pixels pixels = new_pixels({length, header.height, header.width});
  std::uint8_t* into = pixels.mutable_data();
  // Widened before multiplying: two 16-bit values would be multiplied as int, and 65535 * 65535 is
  // past its range.
  const std::size_t size = std::size_t{header.width} * header.height;
  released([&]() -> std::optional<Failure> {
    // A run of neighbours is read in one call. Other steps go entry by entry, and pictures land in
    // the order asked for: [9:3:-2] puts entries 9, 7 and 5 at pictures 0, 1 and 2 of the array.
    if (step == 1) return self.file->read_many(static_cast<std::uint16_t>(start), length, into);
    for (py::ssize_t i = 0; i < length; ++i) {
      const auto entry = static_cast<std::uint16_t>(start + i * step);
      if (std::optional<Failure> failed = self.file->read(entry, into + i * size)) return failed;
    }
    return std::nullopt;
  });
  return pixels;
}

void put_picture(const PyFile& self, py::ssize_t index, py::handle picture, vek::PutMode mode) {
  const vek::VekHeader header = self.file->header();
  const std::uint16_t entry = entry_index(index, header.entry_count);
  // Copied out of the Python object before the GIL is released, with the size checked against the
  // header, so put() receives width * height bytes.
  const std::vector<std::uint8_t> bytes = picture_bytes(picture, header.width, header.height);
  released([&] { return self.file->put(entry, bytes, mode); });
}

py::object survey_json(const PyFile& self) {
  vek::FileSurvey survey;
  vek::Layout layout;
  released([&] { return self.file->survey(survey, layout); });
  nlohmann::ordered_json info = vek_cli::file_json(layout, survey);
  // The reference into `info` stays good because no other key is added to `info` after it.
  nlohmann::ordered_json& entries = info["entries"] = nlohmann::ordered_json::array();
  for (std::uint16_t i = 0; i < survey.entries.size(); ++i) {
    entries.push_back(vek_cli::entry_json(survey, i));
  }
  // Going through text lets Python's json build the objects: null becomes None, and the keys keep
  // the order they were written in.
  return py::module_::import("json").attr("loads")(info.dump());
}

std::vector<std::string> survey_problems(const PyFile& self) {
  vek::FileSurvey survey;
  vek::Layout layout;
  released([&] { return self.file->survey(survey, layout); });
  return vek_cli::entry_problems(survey);
}

void close_file(const PyFile& self) {
  // A failure here is raised to the script, including when `__exit__` is the caller.
  released([&] { return self.file->close(); });
}

Pixels from_rgb(py::handle picture, py::handle palette_given, bool nearest,
                std::optional<Pixels> current) {
  py::object array = py::reinterpret_borrow<py::object>(picture);
  if (py::hasattr(picture, "mode") && py::hasattr(picture, "getpalette")) {
    array = py::module_::import("numpy").attr("asarray")(picture);
  }
  const auto samples = Pixels::ensure(array);
  if (!samples || !py::dtype::of<std::uint8_t>().is(samples.dtype()) ||
      (samples.ndim() != 2 && samples.ndim() != 3) ||
      (samples.ndim() == 3 && (samples.shape(2) < 1 || samples.shape(2) > 4))) {
    throw py::type_error(
        "a picture is a uint8 array of shape (height, width, 3) or (height, "
        "width, 4), or (height, width) of grey levels");
  }
  const image::Palette palette = palette_argument(palette_given);
  // The shape is (height, width, channels), so the width is axis 1 and comes first here: an array
  // of shape (48, 64, 3) is passed as 64, 48, 3. Two axes mean one channel of grey.
  const ColourPicture colours{samples.data(), static_cast<std::uint32_t>(samples.shape(1)),
                              static_cast<std::uint32_t>(samples.shape(0)),
                              samples.ndim() == 2 ? 1 : static_cast<int>(samples.shape(2))};
  // map_colours gets `current` as a bare pointer without a size, so its shape has to be settled
  // here; a smaller array would be read past its end.
  if (current && (current->ndim() != 2 || current->shape(0) != samples.shape(0) ||
                  current->shape(1) != samples.shape(1))) {
    throw py::value_error("current is the entry's indices, of the picture's height and width");
  }
  // Null stands for no current picture.
  const std::uint8_t* now = current ? current->data() : nullptr;
  Pixels indices = new_pixels({samples.shape(0), samples.shape(1)});
  std::uint8_t* into = indices.mutable_data();
  std::vector<std::string> notes;
  released([&] { return map_colours(colours, palette, nearest, now, into, notes); });
  // Issued here because warnings need the GIL, which map_colours runs without. PyErr_WarnEx gives
  // a nonzero result when the script's filter turns the warning into an exception, and that one is
  // passed on.
  for (const std::string& note : notes) {
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
  }
  return indices;
}

// Pixels leaves out forced conversion, so an argument of wider integers is refused with a
// TypeError instead of having its values wrapped.
Pixels to_rgba(const Pixels& indices, py::handle palette_given, bool opaque) {
  const image::Palette palette = palette_argument(palette_given);
  // Keeps whatever axes the indices have and adds one of length 4, so the output holds 4 * `count`
  // bytes. Both arrays are contiguous, which lets draw_rgba treat them as flat runs.
  std::vector<py::ssize_t> shape(indices.shape(), indices.shape() + indices.ndim());
  shape.push_back(4);
  Pixels rgba = new_pixels(shape);
  const std::uint8_t* from = indices.data();
  std::uint8_t* into = rgba.mutable_data();
  const auto count = static_cast<std::size_t>(indices.size());
  released([&]() -> std::optional<Failure> {
    draw_rgba(from, count, palette, opaque, into);
    return std::nullopt;
  });
  return rgba;
}

Pixels read_palette(const std::string& path) {
  image::Palette palette;
  released([&] { return load_palette(path, palette); });
  Pixels rgb = new_pixels({256, 3});
  std::uint8_t* into = rgb.mutable_data();
  // The array has room for 256 colours of 3 bytes, 768 in all; the loop relies on the palette
  // holding no more than that.
  for (const image::Colour& colour : palette.colours) {
    *into++ = colour.red;
    *into++ = colour.green;
    *into++ = colour.blue;
  }
  return rgb;
}

void pack(const std::string& path, py::iterable images, std::optional<std::size_t> width,
          std::optional<std::size_t> height, const py::bytes& pad) {
  const std::string pad_bytes = pad;
  if (pad_bytes.size() != 6) throw py::value_error("pad is the header's 6 free bytes");
  // The iterable is walked once, as a generator allows, and the references keep its pictures
  // alive: the first is needed for the size before any can be converted.
  std::vector<py::object> given;
  for (py::handle image : images) given.push_back(py::reinterpret_borrow<py::object>(image));
  // The size, when not given, is the first picture's.
  if ((!width || !height) && !given.empty() && py::hasattr(given.front(), "shape")) {
    const py::tuple shape = given.front().attr("shape");
    if (shape.size() == 2) {
      height = height.value_or(shape[0].cast<std::size_t>());
      width = width.value_or(shape[1].cast<std::size_t>());
    }
  }
  // An empty iterable ends here too unless both are given, as it has no first picture to take a
  // size from.
  if (!width || !height) {
    throw py::value_error("width and height are needed when the first picture is not an array");
  }
  // Has to come before the casts to 16 bits below, where 65536 would become 0.
  if (*width > 0xFFFF || *height > 0xFFFF) {
    throw py::value_error("width and height are 65535 at most");
  }
  // All the pictures are converted before pack_pictures is called, so a wrong one anywhere in the
  // list raises while `path` is still untouched.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const py::object& image : given) pictures.push_back(picture_bytes(image, *width, *height));
  vek::PackHeader header{
      static_cast<std::uint16_t>(*width), static_cast<std::uint16_t>(*height), {}};
  std::copy_n(pad_bytes.begin(), header.pad.size(), header.pad.begin());
  released([&] { return pack_pictures(path, header, pictures); });
}

void commit_batch(PyBatch& batch) {
  if (batch.committed) throw py::value_error("the batch was committed already");
  // Set before the work, so that a commit that fails inside a `with` is not tried again by
  // `__exit__`. To try again, a script gathers a new batch.
  batch.committed = true;
  released([&] { return batch.file->commit(batch.pictures, batch.grow); });
}

}  // namespace

}  // namespace vek_python

#include "python/docs.h"

PYBIND11_MODULE(vek, module) {
  using namespace vek_python;
  namespace doc = vek_python::doc;
  module.doc() = doc::MODULE;
  vek::report_file_size_limit_as_error();
  // Comes before the functions are bound, since raise_failure needs the classes it makes.
  add_exceptions(module);

  // No constructor is bound, so a script gets a File from open() and cannot make one without a
  // file behind it.
  py::class_<PyFile>(module, "File", doc::FILE)
      .def_property_readonly(
          "path", [](const PyFile& self) { return self.file->name(); },
          "The name it was opened by.")
      .def_property_readonly(
          "mode", [](const PyFile& self) { return self.mode; }, "\"r\" or \"r+\".")
      .def_property_readonly(
          "width", [](const PyFile& self) { return self.file->header().width; },
          "Width of every entry, in pixels.")
      .def_property_readonly(
          "height", [](const PyFile& self) { return self.file->header().height; },
          "Height of every entry, in pixels.")
      .def_property_readonly(
          "pad",
          [](const PyFile& self) {
            const vek::HeaderPad pad = self.file->layout().pad;
            return py::bytes(reinterpret_cast<const char*>(pad.data()), pad.size());
          },
          "Header bytes 0-3 then 10-11, which the format leaves alone (6 bytes).")
      .def_property_readonly(
          "closed", [](const PyFile& self) { return self.file->closed(); },
          "True once closed; the lock is gone then.")
      .def("__len__", [](const PyFile& self) { return self.file->header().entry_count; })
      .def("__getitem__", &read_entry, py::arg("index"), doc::GETITEM)
      .def("__getitem__", &read_slice, py::arg("entries"))
      .def(
          "read",
          [](const PyFile& self, py::ssize_t index) {
            const Pixels pixels = read_entry(self, index);
            return py::bytes(reinterpret_cast<const char*>(pixels.data()),
                             static_cast<std::size_t>(pixels.size()));
          },
          py::arg("index"), doc::READ)
      .def(
          "__setitem__",
          [](const PyFile& self, py::ssize_t index, py::handle picture) {
            put_picture(self, index, picture, vek::PutMode::in_place);
          },
          py::arg("index"), py::arg("picture"), doc::SETITEM)
      .def(
          "put",
          [](const PyFile& self, py::ssize_t index, py::handle picture, bool grow, bool unshare) {
            // `unshare` wins over `grow`; with neither, the picture has to fit in place.
            put_picture(self, index, picture,
                        unshare ? vek::PutMode::grow_unshared
                        : grow  ? vek::PutMode::grow
                                : vek::PutMode::in_place);
          },
          py::arg("index"), py::arg("picture"), py::kw_only(), py::arg("grow") = false,
          py::arg("unshare") = false, doc::PUT)
      .def(
          "batch",
          [](const PyFile& self, bool grow) {
            // Refused when the batch is asked for, not at the commit, so that a script does not
            // prepare its pictures in vain.
            if (!self.file->writable()) {
              throw py::value_error(self.file->name() +
                                    ": opened for reading; open it with mode \"r+\" to write");
            }
            return PyBatch{self.file, grow, {}, false};
          },
          py::kw_only(), py::arg("grow") = false, doc::BATCH)
      .def("info", &survey_json, doc::INFO)
      .def("check", &survey_problems, doc::CHECK)
      .def("close", &close_file, doc::CLOSE)
      .def("__enter__", [](const PyFile& self) { return self; })
      .def("__exit__",
           [](const PyFile& self, py::handle, py::handle, py::handle) {
             close_file(self);
             // False lets an exception from the `with` body go on to the script after the file is
             // closed.
             return false;
           })
      .def("__repr__", [](const PyFile& self) {
        const vek::Layout layout = self.file->layout();
        return "<vek.File '" + self.file->name() + "' " +
               size_words(layout.header.width, layout.header.height) + ", " +
               std::to_string(layout.header.entry_count) + " entries, mode '" + self.mode + "'" +
               (self.file->closed() ? ", closed>" : ">");
      });

  // `__enter__` returns the batch by reference, so the pictures set on `b` in `with f.batch() as
  // b` are in the very object whose `__exit__` commits them; a copy would gather pictures that the
  // commit does not see.
  py::class_<PyBatch>(module, "Batch", doc::BATCH_CLASS)
      .def(
          "__setitem__",
          [](PyBatch& self, py::ssize_t index, py::handle picture) {
            const vek::VekHeader header = self.file->header();
            const std::uint16_t entry = entry_index(index, header.entry_count);
            // Checked and copied at the assignment: a wrong shape raises at the line that caused
            // it, and later changes to the script's array do not reach the batch.
            self.pictures[entry] = picture_bytes(picture, header.width, header.height);
          },
          py::arg("index"), py::arg("picture"), "Sets the new picture of an entry.")
      .def("__len__", [](const PyBatch& self) { return self.pictures.size(); })
      .def("commit", &commit_batch, doc::COMMIT)
      .def(
          "__enter__", [](PyBatch& self) -> PyBatch& { return self; },
          py::return_value_policy::reference)
      .def("__exit__", [](PyBatch& self, py::handle type, py::handle, py::handle) {
        // `type` is None when the body ended without an exception; otherwise the gathered pictures
        // are dropped unwritten. Testing `committed` lets a script call commit() inside the `with`
        // without the second commit raising ValueError here.
        if (type.is_none() && !self.committed) commit_batch(self);
        return false;
      });

  module.def("open", &open_file, py::arg("path"), py::arg("mode") = "r", py::kw_only(),
             py::arg("timeout") = py::none(), doc::OPEN);
  // The default pad is six zero bytes, the exact length that pack() asks for.
  module.def("pack", &pack, py::arg("path"), py::arg("images"), py::kw_only(),
             py::arg("width") = py::none(), py::arg("height") = py::none(),
             py::arg("pad") = py::bytes(std::string(6, '\0')), doc::PACK);
  module.def("read_palette", &read_palette, py::arg("path"), doc::READ_PALETTE);
  module.def("to_rgba", &to_rgba, py::arg("indices"), py::arg("palette"), py::kw_only(),
             py::arg("opaque") = false, doc::TO_RGBA);
  module.def("from_rgb", &from_rgb, py::arg("picture"), py::arg("palette"), py::kw_only(),
             py::arg("nearest") = false, py::arg("current") = py::none(), doc::FROM_RGB);
}
