#!/usr/bin/env python3
"""Times the Python module against the program and against a reader written in Python.

    python_read.py VEK_PROGRAM FILE [RUNS]

FILE is a VEK file of 2000 entries of 320 x 200 (bench/python_read.sh makes one). Prints,
as medians of RUNS interleaved pairs (default 7; the order within a pair alternates):
- every entry read into numpy arrays by the module, against `vek export --format raw
  --jobs 1` writing them as files (target: at most 1.5 times the export's time);
- the same read against a plain-Python reader of the format below, which takes each row's
  run as one slice (target: at least 4 times faster);
- a batch of 200 changed entries, against `vek import` of the same pictures from the folder
  export made (target: at most 1.2 times the import's time), each into a fresh copy.
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import vek


def plain_python_read(path):
    """Every entry of the file as a numpy array, read by the format's description alone: the
    12-byte header (width, height and the entry count at bytes 4, 6 and 8), the table of
    32-bit offsets, and at each offset one record a row: 0xFFFF for a row of zeros, else the
    lead zeros, the run's length and the run."""
    with open(path, "rb") as f:
        data = f.read()
    width, height, count = struct.unpack_from("<HHH", data, 4)
    offsets = struct.unpack_from("<%dI" % count, data, 12)
    blank = bytes(width)
    entries = []
    for offset in offsets:
        rows, at = [], offset
        for _ in range(height):
            (lead,) = struct.unpack_from("<H", data, at)
            if lead == 0xFFFF:
                rows.append(blank)
                at += 2
                continue
            (run,) = struct.unpack_from("<H", data, at + 2)
            rows.append(blank[:lead] + data[at + 4:at + 4 + run] + blank[:width - lead - run])
            at += 4 + run
        entries.append(np.frombuffer(b"".join(rows), np.uint8).reshape(height, width))
    return entries


def module_read(path):
    with vek.open(path) as f:
        return [f[i] for i in range(len(f))]


def timed(work, prepare=None):
    if prepare:
        prepare()
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def pairs(runs, a, b, prepare=None):
    """Medians of a's and b's times and of the ratios a/b over `runs` interleaved pairs."""
    timed(a, prepare), timed(b, prepare)  # one untimed warm-up each
    ta, tb, ratios = [], [], []
    for n in range(runs):
        if n % 2 == 0:
            x = timed(a, prepare)
            y = timed(b, prepare)
        else:
            y = timed(b, prepare)
            x = timed(a, prepare)
        ta.append(x)
        tb.append(y)
        ratios.append(x / y)
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios)


def report(what, a_name, b_name, result, target):
    a, b, ratio = result
    print(f"{what}: {a_name} {a * 1000:.0f} ms, {b_name} {b * 1000:.0f} ms, "
          f"median ratio {ratio:.2f} (target {target})")


def main(program, path, runs="7"):
    runs = int(runs)
    work = tempfile.mkdtemp(prefix="python-read.")
    try:
        out = os.path.join(work, "out")
        check = module_read(path)
        assert all(np.array_equal(x, y) for x, y in zip(check, plain_python_read(path)))

        def export():
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([program, "export", "-q", "--format", "raw", "--jobs", "1", path, out],
                           check=True)

        def fresh_out():
            shutil.rmtree(out, ignore_errors=True)
            os.sync()

        report("read 2000 entries", "module", "vek export --format raw --jobs 1",
               pairs(runs, lambda: module_read(path), export, fresh_out), "<= 1.5")
        report("read 2000 entries", "module", "plain Python",
               pairs(runs, lambda: module_read(path), lambda: plain_python_read(path)),
               "<= 0.25")

        # 200 changed pictures in an export folder, and the same as arrays.
        folder = os.path.join(work, "folder")
        subprocess.run([program, "export", "-q", "--format", "raw", path, folder], check=True)
        rng = np.random.default_rng(1)
        changed = {}
        for i in range(0, 2000, 10):
            picture = check[i].copy()
            lit = picture != 0
            picture[lit] = rng.integers(1, 256, int(lit.sum()))  # every visible byte changed
            changed[i] = picture
            with open(os.path.join(folder, f"{i:05d}.raw"), "wb") as raw:
                raw.write(picture.tobytes())
        copy = os.path.join(work, "copy.vek")

        def fresh_copy():
            shutil.copyfile(path, copy)
            os.sync()

        def batch():
            with vek.open(copy, "r+") as f:
                with f.batch() as b:
                    for i, picture in changed.items():
                        b[i] = picture

        def vek_import():
            subprocess.run([program, "import", "-q", folder, copy], check=True,
                           stdout=subprocess.DEVNULL)

        report("200 changed entries", "module batch", "vek import",
               pairs(runs, batch, vek_import, fresh_copy), "<= 1.2")
        fresh_copy()
        batch()
        with vek.open(copy) as f:
            assert all(np.array_equal(f[i], p) for i, p in changed.items())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
