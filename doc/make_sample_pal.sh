#!/bin/sh
# Makes doc/sample.pal, the sample palette: 256 colours in JASC-PAL text, none repeated.
#   doc/make_sample_pal.sh [OUT]      (OUT defaults to doc/sample.pal)
# Colour 0 is the blank, black; 1 to 15 are greys from dark to white; then 15 rows of 16, one
# hue a row (every 24 degrees from red), from dark to light.
set -eu
out=${1:-$(dirname "$0")/sample.pal}
LC_ALL=C awk 'function channel(p, q, t) {
    if (t < 0) t += 1
    if (t > 1) t -= 1
    if (t < 1 / 6) return p + (q - p) * 6 * t
    if (t < 1 / 2) return q
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6
    return p
  }
  function byte(v) { return int(v * 255 + 0.5) }
  BEGIN {
    print "JASC-PAL"; print "0100"; print 256
    colour[0] = "0 0 0"
    for (i = 1; i < 16; i++) colour[i] = (17 * i) " " (17 * i) " " (17 * i)
    for (row = 0; row < 15; row++) for (shade = 0; shade < 16; shade++) {
      h = row / 15; l = (shade + 1) / 18; s = 0.8   # hue, lightness, saturation (HSL)
      q = l < 0.5 ? l * (1 + s) : l + s - l * s
      p = 2 * l - q
      colour[16 + 16 * row + shade] = byte(channel(p, q, h + 1 / 3)) " " \
        byte(channel(p, q, h)) " " byte(channel(p, q, h - 1 / 3))
    }
    for (i = 0; i < 256; i++) {
      if (colour[i] in seen) {
        printf "colours %d and %d are both %s\n", seen[colour[i]], i, colour[i] > "/dev/stderr"
        exit 1
      }
      seen[colour[i]] = i
      print colour[i]
    }
  }' >"$out"
