"""What the tests of the Python module share: the built programs, VEK files written from
their parts, and runs of the programs compared with the module's calls."""
import os
import struct
import subprocess

import numpy as np
import pytest

VEK = os.environ.get("VEK_PROGRAM_PATH", "vek")
GRAB_VEK = os.environ.get("GRAB_VEK_PATH", "grab_vek")
POKE_VEK = os.environ.get("POKE_VEK_PATH", "poke_vek")
FAULT_PRELOAD = os.environ.get("VEK_FAULT_PRELOAD", "")
SOURCE_DIR = os.environ.get("VEK_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
PAD = b"VEK1\x00\x00"
# In a sanitizer build the runtime is preloaded into Python for the module; the programs carry
# their own, so they are started without it, and only Python children get it back.
SANITIZER_PRELOAD = os.environ.pop("LD_PRELOAD", "")
# Every program run under this, in the build that watches them with valgrind.
WRAPPER = os.environ.get("VEK_TEST_WRAPPER", "").split()


def python_env(**more):
    """The environment of a Python child that imports the module."""
    env = dict(os.environ, **more)
    preloads = [p for p in (SANITIZER_PRELOAD, more.get("LD_PRELOAD", "")) if p]
    if preloads:
        env["LD_PRELOAD"] = " ".join(preloads)
    return env


def encode(picture):
    """The canonical records of a (height, width) picture: a row of zeros is the marker, any
    other the stretch from its first to its last non-zero byte."""
    out = bytearray()
    for row in np.asarray(picture, dtype=np.uint8):
        lit = np.flatnonzero(row)
        if lit.size == 0:
            out += b"\xff\xff"
            continue
        run = row[lit[0]:lit[-1] + 1].tobytes()
        out += struct.pack("<HH", int(lit[0]), len(run)) + run
    return bytes(out)


def vek_bytes(width, height, stored, slots=None, pad=PAD, tail=b""):
    """A VEK file: `stored` the encodings laid one after another from the end of the table,
    `slots` for each entry the index into `stored` it names (default: one each)."""
    slots = list(range(len(stored))) if slots is None else slots
    start = 12 + 4 * len(slots)
    offsets, at = [], start
    for encoding in stored:
        offsets.append(at)
        at += len(encoding)
    head = pad[:4] + struct.pack("<HHH", width, height, len(slots)) + pad[4:]
    table = b"".join(struct.pack("<I", offsets[s]) for s in slots)
    return head + table + b"".join(stored) + tail


def picture(width, height, seed, density=0.5):
    """A picture that differs with its seed, about `density` of its pixels lit."""
    rng = np.random.default_rng(seed)
    lit = rng.random((height, width)) < density
    return np.where(lit, rng.integers(1, 256, (height, width)), 0).astype(np.uint8)


def run(*argv, stdin=None):
    """Runs a program; gives its exit status, standard output and standard error."""
    done = subprocess.run(WRAPPER + list(argv), input=stdin, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def words(stderr):
    """What the vek program said, without its `vek: ` and the line's end."""
    text = stderr.decode()
    assert text.startswith("vek: "), text
    return text[len("vek: "):].rstrip("\n")


def grab(path, index):
    """Entry `index` taken out by grab_vek, as bytes."""
    out = os.path.join(os.path.dirname(path), "grabbed.raw")
    status, _, err = run(GRAB_VEK, path, str(index), out)
    assert status == 0, err
    with open(out, "rb") as raw:
        return raw.read()


@pytest.fixture
def write(tmp_path):
    """Writes bytes to a file of the test's folder and gives its path."""
    def write_file(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)
    return write_file


def eventually(ready, limit=60.0):
    """Looks at `ready` until it holds, for `limit` seconds at most (a hung program's bound,
    far beyond any wait that succeeds); gives whether it held. Never waits for time itself:
    it looks again a millisecond later, and the bound is all that time decides."""
    import time
    end = time.monotonic() + limit
    while not ready():
        if time.monotonic() > end:
            return False
        time.sleep(0.001)
    return True


def locks_on(path):
    """The locks /proc/locks lists on the file at `path`: (held, waiting)."""
    st = os.stat(path)
    device = "%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
    held = waiting = 0
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if device not in fields:
                continue
            if fields[1] == "->":
                waiting += 1
            else:
                held += 1
    return held, waiting
