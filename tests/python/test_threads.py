"""Threads reading one File at once, each entry as it is; and a writer thread's put, which
waits for the reads in flight and is seen whole by every read after it."""
import threading

import numpy as np

import vek
from conftest import encode, picture, vek_bytes

W, H = 64, 40
PICTURES = [picture(W, H, seed) for seed in range(200)]
DATA = vek_bytes(W, H, [encode(p) for p in PICTURES])


def in_threads(count, work):
    failures = []

    def guarded(n):
        try:
            work(n)
        except Exception as error:  # reported by the test, with the thread's number
            failures.append((n, repr(error)))

    threads = [threading.Thread(target=guarded, args=(n,)) for n in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    assert not any(thread.is_alive() for thread in threads)
    return failures


def test_threads_reading_one_file_at_once_each_see_every_entry(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(DATA)
    with vek.open(str(path)) as f:
        def read_all(n):
            order = np.random.default_rng(n).permutation(len(f))
            for _ in range(3):
                for i in order:
                    assert np.array_equal(f[int(i)], PICTURES[i]), f"entry {i}"
                assert np.array_equal(f[n:n + 50], np.stack(PICTURES[n:n + 50]))
        assert in_threads(8, read_all) == []


def test_a_put_from_one_thread_is_seen_whole_by_readers_in_others(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(DATA)
    new = picture(W, H, 999, 1.0)
    with vek.open(str(path), "r+") as f:
        def work(n):
            if n == 0:
                for i in range(0, 200, 7):
                    f.put(i, new, grow=True)
                return
            for _ in range(5):
                for i in range(200):
                    now = f[i]
                    assert np.array_equal(now, PICTURES[i]) or np.array_equal(now, new)
        assert in_threads(6, work) == []
        assert f.check() == []
        assert all(np.array_equal(f[i], new) for i in range(0, 200, 7))
