"""Palettes and colours against the program: read_palette() as --palette reads a palette,
to_rgba() as `vek export` draws an entry, from_rgb() as `vek put` reads a picture's colours."""
import warnings

import numpy as np
import pytest
from PIL import Image

import vek
from conftest import VEK, encode, picture, run, vek_bytes, words

W, H = 16, 6
RNG = np.random.default_rng(7)
COLOURS = RNG.integers(0, 256, (256, 3)).astype(np.uint8)
COLOURS[9] = COLOURS[5]      # a colour two indices have
COLOURS[12] = COLOURS[0]     # blank's colour, which another index has too
COLOURS[[1, 2, 3]] = 0       # black three times over


def jasc(colours):
    lines = ["JASC-PAL", "0100", "256"] + [" ".join(map(str, c)) for c in colours]
    return ("\r\n".join(lines) + "\r\n").encode()


def gpl(colours):
    lines = ["GIMP Palette", "Name: test", "#"] + ["%d %d %d\tc" % tuple(c) for c in colours]
    return ("\n".join(lines) + "\n").encode()


def indexed_png(colours):
    import io
    image = Image.new("P", (4, 4))
    image.putpalette(colours.tobytes())
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


PALETTES = {
    "JASC-PAL": ("p.pal", jasc(COLOURS)),
    "GIMP": ("p.gpl", gpl(COLOURS)),
    "raw 8-bit": ("p.raw", COLOURS.tobytes()),
    "raw 6-bit VGA": ("p.raw", (COLOURS // 4).tobytes()),
    "indexed PNG": ("p.png", indexed_png(COLOURS)),
}


def exported_png(tmp_path, vek_file, entry, *flags):
    """Entry `entry` as `vek export FLAGS` writes it, read back by PIL."""
    folder = tmp_path / "export"
    status, _, err = run(VEK, "export", "-q", "--force", "--entries", str(entry), vek_file,
                         str(folder), *flags)
    assert status == 0, err
    return Image.open(folder / f"{entry:05d}.png")


@pytest.mark.parametrize("kind", list(PALETTES), ids=list(PALETTES))
def test_a_palette_reads_as_the_export_draws_with_it(kind, tmp_path, write):
    name, data = PALETTES[kind]
    palette = write(name, data)
    vek_file = write("f.vek", vek_bytes(W, H, [encode(picture(W, H, 1))]))
    drawn = exported_png(tmp_path, vek_file, 0, "--palette", palette)
    expected = np.frombuffer(bytes(drawn.getpalette()[:768]), np.uint8).reshape(256, 3)
    assert np.array_equal(vek.read_palette(palette), expected)
    if kind in ("raw 8-bit", "indexed PNG"):
        assert np.array_equal(expected, COLOURS)


def test_a_palette_vek_cannot_read_raises_format_error(write):
    with pytest.raises(vek.FormatError, match="p.pal"):
        vek.read_palette(write("p.pal", b"JASC-PAL\r\n0100\r\n3\r\n1 2\r\n"))
    assert np.array_equal(vek.read_palette("grey")[:, 0], np.arange(256))


@pytest.mark.parametrize("opaque", [False, True])
def test_to_rgba_draws_an_entry_as_the_exported_png_shows_it(opaque, tmp_path, write):
    palette = write("p.pal", jasc(COLOURS))
    entry = picture(W, H, 2)
    vek_file = write("f.vek", vek_bytes(W, H, [encode(entry)]))
    flags = ["--palette", palette] + (["--opaque"] if opaque else [])
    shown = np.asarray(exported_png(tmp_path, vek_file, 0, *flags).convert("RGBA"))
    assert np.array_equal(vek.to_rgba(entry, vek.read_palette(palette), opaque=opaque), shown)
    assert np.array_equal(vek.to_rgba(entry, palette, opaque=opaque), shown)


def put_colours(tmp_path, rgb, current, *flags):
    """Puts the colours `rgb` into the one entry (now `current`) of a file with `vek put` from
    a PNG and with from_rgb(); gives the two files' bytes, or vek put's words and the
    module's exception."""
    palette = str(tmp_path / "p.pal")
    (tmp_path / "p.pal").write_bytes(jasc(COLOURS))
    program, module = tmp_path / "program.vek", tmp_path / "module.vek"
    grown = vek_bytes(W, H, [encode(np.full((H, W), 200, np.uint8))])
    for path in (program, module):
        path.write_bytes(grown)
        with vek.open(str(path), "r+") as f:
            f[0] = current
    png = tmp_path / "picture.png"
    Image.fromarray(rgb).save(png)
    status, _, err = run(VEK, "put", str(program), "0", str(png), "--palette", palette, *flags)
    try:
        with warnings.catch_warnings(record=True) as told:
            warnings.simplefilter("always")
            indices = vek.from_rgb(rgb, palette, nearest="--nearest" in flags, current=current)
        with vek.open(str(module), "r+") as f:
            f[0] = indices
    except ValueError as refused:
        assert status != 0, "vek put took what from_rgb() refused"
        return words(err).replace(str(png), "picture"), str(refused)
    assert status == 0, err
    assert [str(w.message) for w in told] == [
        line[len("vek: "):].replace(str(png), "picture") for line in err.decode().splitlines()]
    return program.read_bytes(), module.read_bytes()


def colours_of(indices, alpha=None):
    rgb = COLOURS[indices]
    return rgb if alpha is None else np.dstack([rgb, alpha]).astype(np.uint8)


LIT = RNG.integers(13, 256, (H, W)).astype(np.uint8)
WITH_REPEATS = LIT.copy()
WITH_REPEATS[0, :4] = [5, 9, 1, 3]      # repeated colours
WITH_REPEATS[1, :4] = [0, 12, 0, 12]    # blank's colour
ALPHA = np.full((H, W), 255, np.uint8)
ALPHA[2, :3] = 0

COLOUR_CASES = {
    # name: the picture's colours, the entry's pixels now, vek put's flags
    "exact colours": (colours_of(LIT), np.zeros((H, W), np.uint8), ()),
    "repeated colours, the entry has others": (colours_of(WITH_REPEATS), LIT, ()),
    "repeated colours, the entry has them": (colours_of(WITH_REPEATS), WITH_REPEATS, ()),
    "alpha 0 is blank": (colours_of(LIT, ALPHA), LIT, ()),
    "partial alpha": (colours_of(LIT, np.where(ALPHA == 0, 100, 255)), LIT, ()),
    "a colour not in the palette": (colours_of(LIT) ^ 1, LIT, ()),
    "nearest colours": (colours_of(LIT) ^ 1, LIT, ("--nearest",)),
    "nearest, partial alpha": (colours_of(LIT, np.where(ALPHA == 0, 100, 255)), LIT,
                               ("--nearest",)),
}


@pytest.mark.parametrize("case", list(COLOUR_CASES), ids=list(COLOUR_CASES))
def test_from_rgb_stores_what_vek_put_stores_for_the_same_colours(case, tmp_path):
    rgb, current, flags = COLOUR_CASES[case]
    program, module = put_colours(tmp_path, rgb, current, *flags)
    assert program == module


def test_from_rgb_takes_a_pil_image_and_refuses_other_arrays():
    rgb = colours_of(LIT)
    grey = vek.read_palette("grey")
    assert np.array_equal(vek.from_rgb(Image.fromarray(rgb), COLOURS), vek.from_rgb(rgb, COLOURS))
    assert np.array_equal(vek.from_rgb(LIT, grey), LIT)
    with pytest.raises(TypeError):
        vek.from_rgb(rgb.astype(np.float32), COLOURS)
    with pytest.raises(ValueError, match="palette"):
        vek.from_rgb(rgb, COLOURS[:10])
