#!/usr/bin/env python3
"""Makes a VEK file of COUNT sprites drawn with PIL: a ball that bounces across the picture,
in the colours of a palette, on a blank (index 0) ground.

    generate.py OUT PALETTE COUNT [WIDTH HEIGHT]
"""
import sys

from PIL import Image, ImageDraw

import vek


def frame(n, count, width, height, palette):
    """Frame `n`: drawn in RGB, then turned into the palette's indices as vek put would."""
    picture = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    x = (width - 12) * n // max(count - 1, 1)
    y = abs((height - 12) - (2 * (height - 12) * n // max(count - 1, 1)))
    colour = tuple(int(c) for c in palette[1 + n % 255]) + (255,)
    draw.ellipse([x, y, x + 11, y + 11], fill=colour)
    draw.line([0, height - 1, width - 1, height - 1], fill=tuple(int(c) for c in palette[255]))
    return vek.from_rgb(picture, palette, nearest=True)


def main(out, palette_name, count, width="48", height="32"):
    palette = vek.read_palette(palette_name)
    count, width, height = int(count), int(width), int(height)
    vek.pack(out, (frame(n, count, width, height, palette) for n in range(count)))
    print(f"{out}: {count} entries of {width} x {height}")


if __name__ == "__main__":
    if len(sys.argv) not in (4, 6):
        sys.exit(__doc__)
    main(*sys.argv[1:])
