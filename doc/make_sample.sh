#!/bin/sh
# Makes doc/sample.vek, the sample VEK file: four entries of 32 x 24, drawn here and encoded by
# poke_vek itself.
#   doc/make_sample.sh POKE_VEK [OUT]      (OUT defaults to doc/sample.vek)
# Each entry is given room for the longest encoding an image of this size can have,
# (4 + 32) x 24 = 864 bytes, so any image can be put back into any entry; the unused part of
# each room stays zero.
set -eu
poke=$1
out=${2:-$(dirname "$0")/sample.vek}
width=32 height=24 entries=4 room=864
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Little-endian bytes as printf escapes: le16 VALUE, le32 VALUE.
le16() { printf '\\%03o\\%03o' $(($1 % 256)) $(($1 / 256 % 256)); }
le32() { printf '%s%s' "$(le16 $(($1 % 65536)))" "$(le16 $(($1 / 65536)))"; }

# The header ("VEK1", width, height, entry count, two zero bytes), the table, then the rooms.
table_end=$((12 + 4 * entries))
{
  printf 'VEK1'
  printf "$(le16 $width)$(le16 $height)$(le16 $entries)\\000\\000"
  i=0
  while [ $i -lt $entries ]; do
    printf "$(le32 $((table_end + i * room)))"
    i=$((i + 1))
  done
  head -c $((entries * room)) /dev/zero
} >"$out"

# Draws image number $1 as width x height grey bytes: 0 is blank.
draw() {
  LC_ALL=C awk -v shape="$1" -v w=$width -v h=$height 'BEGIN {
    for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
      v = 0
      dx = x - 15.5; dy = y - 11.5
      if (shape == 0 && dx * dx + dy * dy <= 100) v = (dx * dx + dy * dy >= 64) ? 255 : 120
      if (shape == 1 && (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= 10) v = 60 + 8 * y
      if (shape == 2 && y >= 8 && y < 16 && x >= 2 && x < 30) v = 8 * x
      printf "%c", v
    }
  }'
}

i=0
while [ $i -lt $entries ]; do
  # Entry 3 is left blank, as an image of zeros only.
  draw $i >"$tmp/entry.raw"
  "$poke" "$out" $i "$tmp/entry.raw" $width $height
  i=$((i + 1))
done
