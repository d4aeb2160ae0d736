"""A batch killed at every call that reaches a file, in a child process, with SIGKILL: each
entry is left its old picture or its new one, and the file checks clean. The calls are counted
by the tests' preload, which also kills the run at the chosen one."""
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import vek
from conftest import FAULT_PRELOAD, SANITIZER_PRELOAD, VEK, encode, picture, run, vek_bytes

W, H = 32, 12
OLD = [picture(W, H, seed) for seed in range(5)]
# Entry 0 grown, 1 in place, and 2 with 4, which share a place, grown together.
NEW = {0: picture(W, H, 40, 1.0), 1: picture(W, H, 41, 0.1), 2: picture(W, H, 42, 0.9)}
NEW[4] = NEW[2]
DATA = vek_bytes(W, H, [encode(p) for p in OLD[:4]], slots=[0, 1, 2, 3, 2])
MARK = 4321  # bytes of the write that marks where the batch starts

CHILD = r"""
import os, sys
import numpy as np
import vek
path, mark, pictures = sys.argv[1], sys.argv[2], np.load(sys.argv[3])
with vek.open(path, "r+") as f:
    # A write of its own size, which the trace shows, just before the batch.
    fd = os.open(mark, os.O_WRONLY | os.O_CREAT)
    os.pwrite(fd, b"m" * %d, 0)
    os.close(fd)
    with f.batch(grow=True) as b:
        for entry, new in zip(pictures["entries"], pictures["pictures"]):
            b[int(entry)] = new
""" % MARK


def child(tmp_path, env):
    (tmp_path / "f.vek").write_bytes(DATA)
    argv = [sys.executable, "-c", CHILD, str(tmp_path / "f.vek"), str(tmp_path / "mark"),
            str(tmp_path / "pictures.npz")]
    return subprocess.run(argv, env=dict(os.environ, LD_PRELOAD=FAULT_PRELOAD, **env),
                          capture_output=True, timeout=120)


@pytest.mark.skipif(not FAULT_PRELOAD, reason="the tests' fault preload was not built")
@pytest.mark.skipif(bool(SANITIZER_PRELOAD),
                    reason="the sanitizer runtime, preloaded into Python, makes calls of its own "
                    "that the count would take for the batch's; the clang and g++ builds run it")
def test_a_batch_killed_at_every_call_leaves_each_entry_old_or_new(tmp_path):
    np.savez(tmp_path / "pictures.npz", entries=list(NEW), pictures=list(NEW.values()))
    trace = tmp_path / "trace"
    done = child(tmp_path, {"VEK_FAULT_TRACE": str(trace)})
    assert done.returncode == 0, done.stderr
    calls = [line.split() for line in trace.read_text().splitlines()]
    marked = [int(n) for n, name, size, _ in calls if name.startswith("pwrite") and
              size == str(MARK)]
    assert len(marked) == 1
    first, last = marked[0] + 1, int(calls[-1][0])
    assert last - first > 10, "the batch made too few calls to be the commit"
    killed = 0
    for n in range(first, last + 1):
        done = child(tmp_path, {"VEK_FAULT_AT": str(n), "VEK_FAULT_KILL": "1"})
        assert done.returncode in (0, -signal.SIGKILL), done.stderr
        killed += done.returncode == -signal.SIGKILL
        path = str(tmp_path / "f.vek")
        status, out, err = run(VEK, "check", path)
        assert status == 0, f"killed at call {n}: {out} {err}"
        with vek.open(path) as f:
            for entry in range(len(f)):
                now = f[entry]
                old = OLD[[0, 1, 2, 3, 2][entry]]
                new = NEW.get(entry, old)
                assert np.array_equal(now, old) or np.array_equal(now, new), \
                    f"killed at call {n}: entry {entry} is neither its old nor its new picture"
    assert killed > 10
    assert child(tmp_path, {}).returncode == 0
    with vek.open(str(tmp_path / "f.vek")) as f:
        assert all(np.array_equal(f[e], p) for e, p in NEW.items())
