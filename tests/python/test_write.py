"""Writing with the module against the programs: the same bytes after `f[i] = a` as after
`vek put`, after a batch as after `vek import`, after `vek.pack` as after `vek pack`, and the
same refusals in the same words."""
import os
import shutil
import struct

import numpy as np
import pytest

import vek
from conftest import VEK, encode, picture, run, vek_bytes, words

W, H = 24, 10
START = 12 + 4 * 4
PICTURES = [picture(W, H, seed) for seed in range(4)]
SOUND = vek_bytes(W, H, [encode(p) for p in PICTURES])
SHARED = vek_bytes(W, H, [encode(p) for p in PICTURES[:3]], slots=[0, 1, 0, 2])
OVERLAPPING = SOUND[:16] + struct.pack("<I", START + 4) + SOUND[20:]
SPARSE = picture(W, H, 20, 0.2)
DENSE = picture(W, H, 21, 1.0)


def put_alike(tmp_path, data, entry, new, flags=(), grow=False, unshare=False):
    """Puts `new` into entry `entry` of a file of `data` with `vek put FLAGS` and with the
    module; gives both files' bytes, or both refusals' words and the module's exception."""
    by_program, by_module = tmp_path / "program.vek", tmp_path / "module.vek"
    by_program.write_bytes(data)
    by_module.write_bytes(data)
    raw = tmp_path / "new.raw"
    raw.write_bytes(new.tobytes())
    status, _, err = run(VEK, "put", str(by_program), str(entry), str(raw), "--format", "raw",
                         *flags)
    raised = None
    with vek.open(str(by_module), "r+") as f:
        try:
            if grow or unshare:
                f.put(entry, new, grow=grow, unshare=unshare)
            else:
                f[entry] = new
        except vek.Error as error:
            raised = error
    if status != 0:  # the words, of the module's file
        return words(err).replace(str(by_program), str(by_module)), raised
    assert raised is None, raised
    return by_program.read_bytes(), by_module.read_bytes()


CASES = {
    # name: file, entry, picture, vek put's flags, put's keywords
    "in place": (SOUND, 1, SPARSE, (), {}),
    "in place, entry stored last": (SOUND, 3, DENSE, (), {}),
    "a place two entries share": (SHARED, 2, SPARSE, (), {}),
    "grown": (SOUND, 0, DENSE, ("--grow",), {"grow": True}),
    "grown, shared": (SHARED, 0, DENSE, ("--grow",), {"grow": True}),
    "unshared": (SHARED, 2, SPARSE, ("--unshare",), {"unshare": True}),
    "in place when it fits, grow or not": (SOUND, 2, SPARSE, ("--grow",), {"grow": True}),
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_a_put_writes_the_bytes_vek_put_writes(case, tmp_path):
    data, entry, new, flags, keywords = CASES[case]
    program, module = put_alike(tmp_path, data, entry, new, flags, **keywords)
    assert program == module
    assert program != data
    with vek.open(str(tmp_path / "module.vek")) as f:
        assert np.array_equal(f[entry], new)
        assert f.check() == []


REFUSALS = {
    "no room": (SOUND, 1, DENSE, vek.NoRoom),
    "another entry's records in the place": (OVERLAPPING, 1, SPARSE, vek.Overlap),
}


@pytest.mark.parametrize("case", list(REFUSALS), ids=list(REFUSALS))
def test_a_put_vek_put_refuses_raises_in_its_words(case, tmp_path):
    data, entry, new, kind = REFUSALS[case]
    said, raised = put_alike(tmp_path, data, entry, new)
    assert isinstance(raised, kind)
    assert str(raised) == said
    assert raised.entry == entry
    assert (tmp_path / "module.vek").read_bytes() == data


def test_no_room_tells_the_bytes_needed_and_the_room(tmp_path):
    said, raised = put_alike(tmp_path, SOUND, 0, DENSE)
    assert said.endswith(f"entry 0 needs {raised.needs} bytes and has {raised.room}; "
                         "--grow moves it to the end of the file")
    assert raised.needs == len(encode(DENSE))
    assert raised.room == len(encode(PICTURES[0]))


@pytest.mark.parametrize("given", ["bytes", "bytearray", "PIL L", "PIL P"])
def test_a_picture_may_be_bytes_or_a_pil_image_of_indices(given, tmp_path):
    from PIL import Image
    pictures = {
        "bytes": SPARSE.tobytes(),
        "bytearray": bytearray(SPARSE.tobytes()),
        "PIL L": Image.fromarray(SPARSE, "L"),
        "PIL P": Image.fromarray(SPARSE, "P"),
    }
    path = tmp_path / "f.vek"
    path.write_bytes(SOUND)
    with vek.open(str(path), "r+") as f:
        f[1] = pictures[given]
        assert np.array_equal(f[1], SPARSE)


@pytest.mark.parametrize("wrong, kind", [
    (np.zeros((H, W + 1), np.uint8), ValueError),
    (np.zeros((H, W), np.int32), TypeError),
    (b"\0" * (W * H - 1), ValueError),
    ("not a picture", TypeError),
])
def test_a_picture_of_another_size_or_kind_is_refused_before_anything_is_written(
        wrong, kind, tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(SOUND)
    with vek.open(str(path), "r+") as f:
        with pytest.raises(kind):
            f[1] = wrong
    assert path.read_bytes() == SOUND


def test_a_file_opened_for_reading_is_not_written(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(SOUND)
    with vek.open(str(path)) as f:
        with pytest.raises(ValueError, match="r\\+"):
            f[1] = SPARSE
        with pytest.raises(ValueError, match="r\\+"):
            f.batch()
    assert path.read_bytes() == SOUND


def import_alike(tmp_path, data, changes, grow):
    """Changes entries of a file of `data` by `vek export`, new RAW pictures and
    `vek import`, and by a batch; gives both files' bytes."""
    by_program, by_module = tmp_path / "program.vek", tmp_path / "module.vek"
    by_program.write_bytes(data)
    by_module.write_bytes(data)
    folder = tmp_path / "folder"
    status, _, err = run(VEK, "export", "-q", str(by_program), str(folder), "--format", "raw")
    assert status == 0, err
    for entry, new in changes.items():
        (folder / f"{entry:05d}.raw").write_bytes(new.tobytes())
    status, _, err = run(VEK, "import", "-q", str(folder), str(by_program),
                         *(["--grow"] if grow else []))
    assert status == 0, err
    with vek.open(str(by_module), "r+") as f:
        with f.batch(grow=grow) as b:
            for entry, new in changes.items():
                b[entry] = new
    return by_program.read_bytes(), by_module.read_bytes()


BATCHES = {
    "in place": (SOUND, {1: SPARSE, 3: DENSE}, False),
    "some grown": (SOUND, {0: DENSE, 1: SPARSE, 2: DENSE}, True),
    # The entries of a place are given one picture, as an export folder has them.
    "shared places": (SHARED, {0: DENSE, 2: DENSE, 3: SPARSE}, True),
}


@pytest.mark.parametrize("case", list(BATCHES), ids=list(BATCHES))
def test_a_batch_writes_the_bytes_vek_import_writes(case, tmp_path):
    data, changes, grow = BATCHES[case]
    program, module = import_alike(tmp_path, data, changes, grow)
    assert program == module
    assert program != data
    with vek.open(str(tmp_path / "module.vek")) as f:
        for entry, new in changes.items():
            assert np.array_equal(f[entry], new)


def test_a_batch_with_one_picture_that_does_not_fit_writes_nothing(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(SOUND)
    with vek.open(str(path), "r+") as f:
        with pytest.raises(vek.NoRoom) as refused:
            with f.batch() as b:
                b[1] = SPARSE
                b[2] = DENSE
        assert refused.value.entry == 2
    assert path.read_bytes() == SOUND


def test_a_batch_left_by_an_exception_writes_nothing(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(SOUND)
    with vek.open(str(path), "r+") as f:
        with pytest.raises(KeyError):
            with f.batch() as b:
                b[1] = SPARSE
                raise KeyError("stop")
    assert path.read_bytes() == SOUND


def test_a_batch_giving_a_shared_place_two_pictures_is_refused(tmp_path):
    path = tmp_path / "f.vek"
    path.write_bytes(SHARED)
    with vek.open(str(path), "r+") as f:
        with pytest.raises(ValueError, match="entry 2 shares entry 0's place"):
            with f.batch() as b:
                b[0] = SPARSE
                b[2] = DENSE
    assert path.read_bytes() == SHARED


def test_pack_makes_the_file_vek_pack_makes(tmp_path):
    source = tmp_path / "source.vek"
    source.write_bytes(vek_bytes(W, H, [encode(p) for p in PICTURES], pad=b"PADXYZ"))
    folder = tmp_path / "folder"
    status, _, err = run(VEK, "export", "-q", str(source), str(folder), "--format", "raw")
    assert status == 0, err
    status, _, err = run(VEK, "pack", "-q", str(folder), str(tmp_path / "program.vek"))
    assert status == 0, err
    with vek.open(str(source)) as f:
        vek.pack(str(tmp_path / "module.vek"), list(f), pad=f.pad)
    assert (tmp_path / "module.vek").read_bytes() == (tmp_path / "program.vek").read_bytes()


def test_pack_takes_bytes_with_the_size_given(tmp_path):
    out = str(tmp_path / "bytes.vek")
    vek.pack(out, (p.tobytes() for p in PICTURES), width=W, height=H)
    with vek.open(out) as f:
        assert np.array_equal(f[:], np.stack(PICTURES))
        assert f.info()["compact"]
    with pytest.raises(ValueError, match="width and height"):
        vek.pack(out, [PICTURES[0].tobytes()])


def test_pack_into_a_missing_directory_is_refused_in_vek_packs_words(tmp_path):
    out = str(tmp_path / "none" / "new.vek")
    with pytest.raises(OSError) as refused:
        vek.pack(out, PICTURES)
    assert str(refused.value).endswith(f"{out}: the directory {tmp_path / 'none'} does not exist")
