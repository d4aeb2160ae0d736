#!/usr/bin/env python3
"""Lists every entry of VEK files that uses a palette index, with how many of its pixels
do; entries that cannot be taken out are named on standard error, in the words of vek check.

    find_index.py INDEX FILE...
"""
import sys

import numpy as np

import vek


def main(index, *paths):
    index = int(index)
    status = 0
    for path in paths:
        with vek.open(path) as f:
            for entry in range(len(f)):
                try:
                    pixels = f[entry]
                except vek.BrokenEntry as broken:
                    print(f"{path}: {broken}", file=sys.stderr)
                    status = 1
                    continue
                count = int(np.count_nonzero(pixels == index))
                if count:
                    print(f"{path}: entry {entry}: {count} pixels")
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
