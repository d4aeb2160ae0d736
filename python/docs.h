// The module's docstrings: help(vek) reads as a manual page, each call as its entry in it.
#pragma once

namespace vek_python::doc {

// Set as the module's own docstring. The ERRORS list has to agree with class_of and add_exceptions
// in python/failure.cpp, which decide what a script really catches.
inline constexpr const char* MODULE = R"(Read and write VEK image containers from Python.

A VEK file holds equally sized 8-bit images, its entries. This module reads
and writes them with the library the vek program uses, on the same
guarantees: the programs' locks, the room and overlap rules, and the commit
protocol that leaves every entry its old or its new picture whatever stops a
write.

SYNOPSIS
    import vek
    with vek.open("sprites.vek") as f:          # a shared lock, as vek info takes
        print(f.width, f.height, len(f))
        picture = f[3]                          # numpy array (height, width), uint8
    with vek.open("sprites.vek", "r+") as f:    # the exclusive lock, as vek put takes
        f[3] = picture                          # in place, or vek.NoRoom
        f.put(4, picture, grow=True)            # moved to the end when it must
        with f.batch() as b:                    # one commit, as vek import makes
            b[5] = picture
            b[9] = picture
    vek.pack("new.vek", [picture] * 10)         # a new file, as vek pack makes

PICTURES
    An entry is a numpy array of shape (height, width) and dtype uint8 holding
    palette indices. A write takes such an array, bytes of width * height, or a
    PIL image of mode P or L, whose values are taken as the indices.
    read_palette(), to_rgba() and from_rgb() turn indices into colours and back
    by the rules of vek export and vek put.

ERRORS
    vek.FormatError   not a VEK file, a broken header or table, a bad palette
    vek.BrokenEntry   an entry that cannot be taken out (the words of vek check)
    vek.NoRoom        the new encoding is longer than the entry's room
                      (attributes needs, room); grow=True moves it
    vek.Overlap       another entry's records run into the entry's place
    vek.Locked        another program held the lock past open()'s timeout
    OSError           the system failed a read or a write (errno is set)
    Every message is in the words the vek program prints after "vek: ".

THREADS
    The GIL is released while a file is read or written and while pictures
    are encoded: several threads may read one File at once.

SEE ALSO
    vek(1), grab_vek(1), poke_vek(1), and the guide doc/PYTHON.md.
)";

// The class has no `__iter__`: Python iterates by asking for f[0], f[1] and so on until
// IndexError, so that exception from entry_index is what ends a loop. The promise about close()
// rests on `__exit__` calling close_file.
inline constexpr const char* FILE = R"(An open VEK file: vek.open() makes one.

Opened "r", it holds the shared lock that readers share; "r+", the exclusive
lock, for the file's whole life, so that no other of our programs changes it
meanwhile. A File is a context manager: the lock goes with close().

len(f) is the entry count; f[i] an entry's picture, f[i:j] several as one
array (count, height, width); iterating gives each entry in turn.)";

// Attached to the integer overload, and tells of slices too because the slice overload has no text
// of its own. Of 10 entries, -1 is entry 9, while 10 and -11 raise IndexError.
inline constexpr const char* GETITEM =
    R"(The picture of entry `index` (negative counts from the end), as a
(height, width) uint8 array; f[i:j] gives an array (count, height, width).

Raises vek.BrokenEntry, with the words of vek check, when the entry cannot be
taken out, and IndexError past the last entry.)";

// Built on the same read as f[i], so it takes negative indices and raises the same errors.
inline constexpr const char* READ =
    R"(The picture of entry `index` as width * height bytes, as grab_vek writes it.)";

// The same path as put() with both of its flags off.
inline constexpr const char* SETITEM =
    R"(Puts `picture` into entry `index` in place, as vek put does without --grow.

Raises vek.NoRoom when its encoding is longer than the entry's room and
vek.Overlap when another entry's records run into the place. Entries that
share the place show the new picture too.)";

// Both flags are keyword-only. `unshare` is looked at first, so adding grow=True to it changes
// nothing.
inline constexpr const char* PUT = R"(Puts `picture` into entry `index`, as vek put does.

grow=True stores a picture that does not fit at the end of the file, every
entry sharing its place pointed there (vek put --grow); unshare=True gives
this entry alone the new picture when others share its place (--unshare).)";

// The promise that NoRoom or Overlap comes before any write holds because OpenFile::commit
// measures and encodes each picture into scratch files first. Setting an entry twice keeps the
// later picture, and batch() itself raises ValueError on a file opened with "r".
inline constexpr const char* BATCH =
    R"(A batch of new pictures, written in one run of the commit protocol.

    with f.batch() as b:
        b[3] = a
        b[9] = c

When the `with` ends without an exception every picture is written at once,
as vek import writes a folder: all or nothing, and a run killed at any point
leaves each entry its old or its new picture. An exception inside the `with`
writes nothing. grow=True moves pictures that do not fit to the end of the
file; without it vek.NoRoom or vek.Overlap is raised before anything is
written.)";

// len() of a batch counts the distinct entries set, not the assignments made.
inline constexpr const char* BATCH_CLASS =
    R"(New pictures gathered by File.batch(), written together when its `with` ends.)";

// A batch commits once: a second call raises ValueError, and the end of the `with` then leaves it
// alone. That holds after a failed commit too.
inline constexpr const char* COMMIT = R"(Writes the batch now, rather than when its `with` ends.)";

// The dict is made by passing JSON text through Python's json module, which is how a null problem
// becomes None.
inline constexpr const char* INFO = R"(What vek info --json says of the file, as a dict.

width, height, entry_count, pad, size, compact, unused_bytes, and entries: for
each, index, offset, stored, room, canonical, shares, overlaps and problem
(None when it can be taken out).)";

// Broken entries come back as strings and raise nothing; an exception means that the survey itself
// failed.
inline constexpr const char* CHECK =
    R"(The problems of the file's entries as vek check lists them, a string each;
an empty list when every entry can be taken out.)";

// Leaving a `with` block runs the same close, so the OSError can come from there as well.
inline constexpr const char* CLOSE =
    R"(Closes the file and lets its lock go; OSError when a deferred write failed.)";

// The timeout is rounded up to whole milliseconds: 0.0015 seconds waits for 2 ms. Negative values
// and NaN raise ValueError.
inline constexpr const char* OPEN =
    R"(Opens the VEK file `path`: mode "r" to read, "r+" to read and write.

The lock is waited for as the programs wait for it: without end, or with
`timeout` for that many seconds, then vek.Locked. vek.FormatError when it is no
VEK file or its header or table is broken.)";

// The iterable is read to its end and each picture checked before the file is made, so a generator
// will do. A first picture of shape (48, 64) gives height 48 and width 64, and the others must
// match it.
inline constexpr const char* PACK =
    R"(Makes the VEK file `path` from `images`, an iterable of pictures, as vek pack does.

Each picture becomes an entry, in order. The size is the first picture's
shape unless width and height are given (needed for bytes); pad is the
header's 6 free bytes. The file of that name is the old one or the whole new
one at every instant.)";

// The array can be handed back as the `palette` of to_rgba() and from_rgb(), which also take the
// file's name directly.
inline constexpr const char* READ_PALETTE =
    R"(Reads a palette as vek's --palette does: "grey", a JASC-PAL or GIMP file, 768
raw bytes (6-bit VGA values when no byte is above 63) or an indexed PNG.
Gives a (256, 3) uint8 array of RGB colours.)";

// Indices of any number of axes will do: shape (48, 64) gives (48, 64, 4), and (10, 48, 64) gives
// (10, 48, 64, 4).
inline constexpr const char* TO_RGBA =
    R"(The colours of `indices` as a PNG from vek export shows them: an array of
shape indices.shape + (4,), each index its palette colour, opaque, except
index 0, which is fully transparent unless opaque=True.)";

// The warnings are issued after the colours are mapped. Under a filter that turns warnings into
// errors, the first one is raised and no indices are returned.
inline constexpr const char* FROM_RGB =
    R"(The indices vek put stores for a picture of these colours: an array
(height, width) of uint8.

`picture` is a uint8 array (height, width, 3) or (height, width, 4), grey
(height, width), or a PIL image of those. A colour several indices have takes
the lowest index other than 0, or the index `current` (the entry's pixels
now) has there; alpha 0 is index 0; partial alpha and colours not in the
palette raise ValueError, unless nearest=True: alpha below 128 is then blank
and the rest takes the nearest colour in CIELAB, as vek put --nearest does.
What vek put would tell on standard error comes as a UserWarning.)";

}  // namespace vek_python::doc
