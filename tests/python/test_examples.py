"""The guide's three scripts, run as a user runs them, on files the tests write."""
import os
import subprocess
import sys

import numpy as np

import vek
from conftest import SOURCE_DIR, VEK, encode, picture, python_env, run, vek_bytes

EXAMPLES = os.path.join(SOURCE_DIR, "python", "examples")
SAMPLE_PALETTE = os.path.join(SOURCE_DIR, "doc", "sample.pal")


def script(name, *args):
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *map(str, args)],
                          capture_output=True, timeout=120, env=python_env())
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def test_generate_draws_a_file_of_sprites_in_the_palettes_colours(tmp_path):
    out = tmp_path / "balls.vek"
    status, said, err = script("generate.py", out, SAMPLE_PALETTE, 20)
    assert status == 0, err
    assert said == f"{out}: 20 entries of 48 x 32\n"
    assert run(VEK, "check", str(out))[0] == 0
    with vek.open(str(out)) as f:
        assert (len(f), f.width, f.height) == (20, 48, 32)
        for n, entry in enumerate(f):
            assert np.count_nonzero(entry == 1 + n % 255) > 50  # the ball
            assert np.all(entry[-1] == 255)  # the ground
            assert np.count_nonzero(entry) < entry.size // 2  # on a blank ground


def test_find_index_lists_the_entries_that_use_an_index(tmp_path):
    pictures = [picture(16, 8, seed, 0.05) for seed in range(12)]
    data = vek_bytes(16, 8, [encode(p) for p in pictures])
    path = tmp_path / "f.vek"
    path.write_bytes(data[:-3])  # the last entry cut short
    index = int(pictures[0][pictures[0] > 0][0])
    status, said, err = script("find_index.py", index, path)
    expected = [f"{path}: entry {i}: {np.count_nonzero(p == index)} pixels\n"
                for i, p in enumerate(pictures[:-1]) if np.any(p == index)]
    assert said == "".join(expected) and expected
    check = run(VEK, "check", str(path))[1].decode()
    assert err == f"{path}: {check}"
    assert status == 1


def test_recolour_keeps_every_pixels_colour_in_the_new_palette(tmp_path):
    old = vek.read_palette(SAMPLE_PALETTE)
    new = np.concatenate([old[:1], old[:0:-1]])  # every index but 0 moved
    (tmp_path / "new.pal").write_bytes(new.tobytes())
    pictures = [picture(20, 10, seed) for seed in range(6)]
    path = tmp_path / "f.vek"
    path.write_bytes(vek_bytes(20, 10, [encode(p) for p in pictures]))
    status, said, err = script("recolour.py", path, SAMPLE_PALETTE, tmp_path / "new.pal")
    assert status == 0, err
    assert said == "6 entries recoloured\n"
    with vek.open(str(path)) as f:
        assert f.check() == []
        for before, after in zip(pictures, f):
            assert np.array_equal(vek.to_rgba(after, new), vek.to_rgba(before, old))
            assert not np.array_equal(after, before)
