"""Reading with the module against the programs: each entry as grab_vek takes it out, the
facts of `vek info --json`, the lines of `vek check`, and the errors in their words."""
import json
import struct

import numpy as np
import pytest

import vek
from conftest import GRAB_VEK, VEK, encode, grab, picture, run, vek_bytes, words

W, H = 24, 10


def with_offsets(data, offsets):
    """The file `data` with its table naming `offsets`."""
    table = b"".join(struct.pack("<I", o) for o in offsets)
    return data[:12] + table + data[12 + len(table):]


def not_canonical(p):
    """Records of `p` whose runs carry a zero byte on either side where the row has room."""
    out = bytearray()
    for row in p:
        out += struct.pack("<HH", 0, W) + row.tobytes()
    return bytes(out)


PICTURES = [picture(W, H, seed) for seed in range(4)]
SOUND = vek_bytes(W, H, [encode(p) for p in PICTURES])
START = 12 + 4 * 4

FILES = {
    "sound": SOUND,
    "shared places": vek_bytes(W, H, [encode(p) for p in PICTURES[:2]], slots=[0, 1, 0, 1]),
    "blank rows": vek_bytes(W, H, [encode(picture(W, H, 9, 0.02)), encode(np.zeros((H, W)))]),
    "not canonical": vek_bytes(W, H, [not_canonical(PICTURES[0]), encode(PICTURES[1])]),
    "cut short": SOUND[:len(SOUND) - 7],
    "offset past the end": with_offsets(SOUND, [START, START + 1, 99999, START]),
    "offset in the table": with_offsets(SOUND, [START, 4, START, START]),
    "overlapping records": with_offsets(SOUND, [START, START + 4, START + 400, START + 900]),
}


@pytest.fixture(params=list(FILES), ids=list(FILES))
def vek_file(request, write):
    return write("case.vek", FILES[request.param])


def test_every_entry_reads_as_grab_vek_takes_it_out_or_as_check_words_it(vek_file):
    status, out, _ = run(VEK, "check", vek_file)
    problems = out.decode().splitlines()
    with vek.open(vek_file) as f:
        assert f.check() == problems
        assert (status == 0) == (problems == [])
        for i in range(len(f)):
            code, _, _ = run(GRAB_VEK, vek_file, str(i), vek_file + ".raw")
            if code == 0:
                assert f.read(i) == grab(vek_file, i)
                assert f[i].tobytes() == f.read(i)
                assert f[i].shape == (H, W) and f[i].dtype == np.uint8
                continue
            with pytest.raises(vek.BrokenEntry) as broken:
                f[i]
            assert str(broken.value) in problems
            assert str(broken.value).startswith(f"entry {i}: ")
            assert broken.value.entry == i


def test_info_is_what_vek_info_json_says(vek_file):
    status, out, err = run(VEK, "info", "--json", vek_file)
    assert status == 0, err
    with vek.open(vek_file) as f:
        assert f.info() == json.loads(out)



def test_width_height_length_and_pad(write):
    path = write("pad.vek", vek_bytes(W, H, [encode(p) for p in PICTURES], pad=b"ABCDEF"))
    with vek.open(path) as f:
        assert (f.width, f.height, len(f), f.pad) == (W, H, 4, b"ABCDEF")
        assert f.info()["pad"] == b"ABCDEF".hex()


def test_slices_iteration_and_negative_indices(write):
    path = write("sound.vek", SOUND)
    with vek.open(path) as f:
        whole = np.stack(PICTURES)
        assert np.array_equal(f[:], whole)
        assert np.array_equal(f[1:3], whole[1:3])
        assert np.array_equal(f[::-2], whole[::-2])
        assert f[4:].shape == (0, H, W)
        assert [p.tobytes() for p in f] == [p.tobytes() for p in PICTURES]
        assert np.array_equal(f[-1], PICTURES[-1])
        for wrong in (4, -5):
            with pytest.raises(IndexError):
                f[wrong]


# Files the module refuses as the program does, and the words it refuses them in.
REFUSED = {
    "short header": b"VEK1\x01",
    "table past the end": vek_bytes(W, H, [encode(PICTURES[0])])[:12] + b"\x00\x00",
    "a PNG": b"\x89PNG\r\n\x1a\n" + bytes(40),
}


@pytest.mark.parametrize("case", list(REFUSED), ids=list(REFUSED))
def test_a_file_vek_refuses_raises_format_error_in_its_words(case, write):
    path = write("refused.vek", REFUSED[case])
    status, _, err = run(VEK, "info", path)
    assert status == 1
    with pytest.raises(vek.FormatError) as refused:
        vek.open(path)
    assert str(refused.value) == words(err)


def test_a_missing_file_raises_os_error_in_the_programs_words(tmp_path):
    path = str(tmp_path / "none.vek")
    _, _, err = run(VEK, "info", path)
    with pytest.raises(FileNotFoundError) as missing:
        vek.open(path)
    assert missing.value.strerror == words(err)


def test_a_closed_file_reads_no_more(write):
    f = vek.open(write("sound.vek", SOUND))
    f.close()
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        f[0]
