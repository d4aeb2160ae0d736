#!/usr/bin/env python3
"""Recolours every entry of a VEK file drawn with one palette for another: each pixel keeps
its colour, now as an index of the new palette (the nearest one, in CIELAB, where the new
palette lacks it), and index 0 stays blank. All entries are written in one batch: the file
is the old one or the whole new one, whatever stops the run.

    recolour.py FILE OLD_PALETTE NEW_PALETTE
"""
import sys

import vek


def main(path, old_palette, new_palette):
    old = vek.read_palette(old_palette)
    new = vek.read_palette(new_palette)
    with vek.open(path, "r+") as f:
        with f.batch(grow=True) as batch:
            for index, entry in enumerate(f):
                colours = vek.to_rgba(entry, old)
                batch[index] = vek.from_rgb(colours, new, nearest=True)
        print(f"{len(f)} entries recoloured")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
