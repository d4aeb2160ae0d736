"""The module's locks against the programs': a File holds its lock for its life and the
programs wait for it; a running program's lock makes open() wait, or give up with vek.Locked.
Every wait is for what /proc/locks shows, never for time."""
import os
import shutil
import subprocess
import threading

import numpy as np
import pytest

import vek
from conftest import POKE_VEK, VEK, encode, eventually, locks_on, picture, vek_bytes

W, H = 24, 10
PICTURES = [picture(W, H, seed) for seed in range(3)]
NEW = picture(W, H, 30, 0.1)
DATA = vek_bytes(W, H, [encode(p) for p in PICTURES])


def writer(program, path, raw):
    if program == "vek put":
        return [VEK, "put", path, "1", raw, "--format", "raw"]
    return [POKE_VEK, path, "1", raw, str(W), str(H)]


@pytest.mark.parametrize("mode", ["r", "r+"])
@pytest.mark.parametrize("program", ["vek put", "poke_vek"])
def test_a_program_writing_waits_for_the_files_lock(program, mode, tmp_path):
    path, raw = str(tmp_path / "f.vek"), str(tmp_path / "new.raw")
    (tmp_path / "f.vek").write_bytes(DATA)
    (tmp_path / "new.raw").write_bytes(NEW.tobytes())
    f = vek.open(path, mode)
    started = subprocess.Popen(writer(program, path, raw), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        assert eventually(lambda: locks_on(path)[1] == 1), "the program never waited"
        assert started.poll() is None
        assert np.array_equal(f[1], PICTURES[1])
    finally:
        f.close()
    out, err = started.communicate(timeout=60)
    assert started.returncode == 0, err
    with vek.open(path) as after:
        assert np.array_equal(after[1], NEW)


@pytest.fixture
def vek_put_holding(tmp_path):
    """A `vek put` holding the file's exclusive lock: it has opened and locked the file and
    waits for its picture, read from a pipe, which `release()` writes."""
    path, fifo = str(tmp_path / "f.vek"), str(tmp_path / "new.raw")
    (tmp_path / "f.vek").write_bytes(DATA)
    os.mkfifo(fifo)
    started = subprocess.Popen([VEK, "put", path, "1", fifo, "--format", "raw"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert eventually(lambda: locks_on(path)[0] == 1), "vek put never locked the file"

    def release():
        with open(fifo, "wb") as pipe:
            pipe.write(NEW.tobytes())
        out, err = started.communicate(timeout=60)
        assert started.returncode == 0, err

    yield path, release
    if started.poll() is None:
        started.kill()
        started.wait()


@pytest.mark.parametrize("mode", ["r", "r+"])
def test_open_gives_up_with_locked_after_its_timeout(mode, vek_put_holding):
    path, release = vek_put_holding
    with pytest.raises(vek.Locked) as refused:
        vek.open(path, mode, timeout=0.01)
    assert str(refused.value) == f"{path}: in use by another program"
    release()
    with vek.open(path, mode, timeout=0.01) as f:
        assert np.array_equal(f[1], NEW)


def test_open_waits_for_a_running_vek_put_and_reads_what_it_wrote(vek_put_holding):
    path, release = vek_put_holding
    seen = []

    def read():
        with vek.open(path) as f:
            seen.append(f[1])

    reader = threading.Thread(target=read)
    reader.start()
    assert eventually(lambda: locks_on(path)[1] == 1), "open() never waited"
    assert seen == []
    release()
    reader.join(60)
    assert not reader.is_alive()
    assert len(seen) == 1 and np.array_equal(seen[0], NEW)


def test_an_open_file_for_update_keeps_a_second_one_out(tmp_path):
    path = str(tmp_path / "f.vek")
    (tmp_path / "f.vek").write_bytes(DATA)
    with vek.open(path, "r+"):
        with pytest.raises(vek.Locked):
            vek.open(path, "r", timeout=0)
    with vek.open(path, "r"), vek.open(path, "r", timeout=0) as second:
        assert len(second) == 3


@pytest.mark.skipif(not shutil.which("strace"), reason="strace holds poke_vek at its write")
def test_open_waits_out_a_running_poke_vek_and_reads_what_it_wrote(tmp_path):
    path, raw = str(tmp_path / "f.vek"), str(tmp_path / "new.raw")
    (tmp_path / "f.vek").write_bytes(DATA)
    (tmp_path / "new.raw").write_bytes(NEW.tobytes())
    (tmp_path / "expected.vek").write_bytes(DATA)
    with vek.open(str(tmp_path / "expected.vek"), "r+") as expected:
        expected[1] = NEW  # in place: the bytes poke_vek writes
    # poke_vek held by strace as it enters its one write, its lock held; ending strace lets
    # it go on.
    held = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=writev",
                             "-e", "inject=writev:delay_enter=600000000:when=1",
                             POKE_VEK, path, "1", raw, str(W), str(H)])
    try:
        assert eventually(lambda: locks_on(path)[0] == 1), "poke_vek never locked the file"
        with pytest.raises(vek.Locked):
            vek.open(path, "r", timeout=0.01)
        assert (tmp_path / "f.vek").read_bytes() == DATA
    finally:
        held.kill()
        held.wait()
    assert eventually(lambda: locks_on(path) == (0, 0)), "poke_vek never finished"
    with vek.open(path, timeout=0.01) as f:
        assert np.array_equal(f[1], NEW)
    assert (tmp_path / "f.vek").read_bytes() == (tmp_path / "expected.vek").read_bytes()
