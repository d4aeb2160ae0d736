#!/usr/bin/env bash
# Times what the undo costs a change: vek put of one 320 x 200 entry, and vek import of 200
# changed 320 x 200 entries, each with its undo against the same run with --no-undo (target:
# the undo at most 10 % of the run, a ratio of at most 1.10). Interleaved pairs of whole runs
# (bench/time_pairs); before every run the file is copied afresh and the undos of the runs
# before removed, untimed (the folder stays, as it does after a file's first change); then a put
# whose undo also makes its folder (one more flush, a file's first change).
# Each on two files (below); then the undo's size against the old encodings it holds.
#   bench/vek_undo.sh [RUNS]
# RUNS pairs of each (default 11). Needs cmake, ninja and python3 with PIL.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-11}
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")

release_build . "$build" -DVEK_PROGRAM=ON
vek=$build/vek

work=$(mktemp -d "$build/vek-undo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Every nonzero byte of row 10 of each picture made another nonzero value: the encoding keeps
# its length, so each entry is written in place.
edit_pictures() {  # DIR
  /usr/bin/python3 - "$1" <<'PY'
import glob, sys
from PIL import Image
for path in sorted(glob.glob(sys.argv[1] + "/*.png")):
    im = Image.open(path)
    for x in range(im.width):
        v = im.getpixel((x, 10))
        if v:
            im.putpixel((x, 10), v % 255 + 1)
    im.save(path)
PY
}

# Two files of 200 entries of 320 x 200: `random`, whose visible bytes are random (the worst
# case: nothing compresses), and `sprites`, shapes in a few colours of a palette, as a game's
# pictures are drawn.
"$build/bench/make_bench_files" . random 320 200 200
mkdir sprites-in
/usr/bin/python3 - sprites-in <<'PY'
import json, random, sys
from PIL import Image, ImageDraw
random.seed(7)
entries = []
for i in range(200):
    im = Image.new("L", (320, 200), 0)
    draw = ImageDraw.Draw(im)
    for _ in range(random.randint(3, 8)):
        x, y = random.randint(0, 280), random.randint(0, 160)
        box = (x, y, x + random.randint(20, 120), y + random.randint(20, 100))
        colour = random.choice([17, 18, 40, 41, 42, 99, 120, 121, 200, 201])
        (draw.ellipse if random.random() < 0.5 else draw.rectangle)(box, fill=colour)
    for _ in range(400):  # a little shading
        im.putpixel((random.randint(0, 319), random.randint(0, 199)), random.choice([18, 41, 121]))
    name = "%05d.raw" % i
    open(sys.argv[1] + "/" + name, "wb").write(im.tobytes())
    entries.append({"image": name})
json.dump({"width": 320, "height": 200, "entries": entries}, open(sys.argv[1] + "/vek.json", "w"))
PY
"$vek" pack sprites-in sprites.vek --format raw --quiet
for kind in random sprites; do
  "$vek" export $kind.vek $kind-out --quiet >/dev/null
  edit_pictures $kind-out
done
pairs() {  # label, prep, command A, command B: the median ratio A / B [lowest, highest]
  local line
  line=$("$build/bench/time_pairs" "$runs" all "$2" "$3" "$4" | tail -n 1)
  printf '  %-40s %s\n' "$1" \
    "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
stored() {  # FILE: the bytes of its entries' records
  VEK=$vek /usr/bin/python3 - "$1" <<'PY'
import json, os, subprocess, sys
info = json.loads(subprocess.run([os.environ["VEK"], "info", "--json", sys.argv[1]],
                                 capture_output=True, check=True).stdout)
print(sum(e["stored"] for e in info["entries"]))
PY
}
echo "the undo's cost, with / --no-undo ($runs pairs: median ratio [lowest, highest]; target <= 1.10)"
echo "  load: $(uptime | sed 's/.*load average/load average/')"
for kind in sprites random; do
  fresh="cp $kind.vek target.vek && mkdir -p .vek-undo && rm -f .vek-undo/target.vek.*"
  pairs "$kind: vek put, one entry" "$fresh" \
    "$vek put target.vek 7 $kind-out/00007.png" "$vek put target.vek 7 $kind-out/00007.png --no-undo"
  pairs "$kind: vek import, 200 changed" "$fresh" \
    "$vek import $kind-out target.vek --quiet" "$vek import $kind-out target.vek --quiet --no-undo"
  eval "$fresh" && "$vek" import $kind-out target.vek --quiet >/dev/null
  undo=$(stat -c %s .vek-undo/target.vek.*.vekpatch)
  old=$(stored $kind.vek)
  printf '  %-40s %d bytes for old encodings of %d bytes (%.1f %%)\n' "$kind: the import's undo" \
    "$undo" "$old" "$(calc "100 * $undo / $old")"
done
pairs "sprites: vek put, the folder made too" "cp sprites.vek target.vek && rm -rf .vek-undo" \
  "$vek put target.vek 7 sprites-out/00007.png" "$vek put target.vek 7 sprites-out/00007.png --no-undo"
echo "  each run alone (time_pairs' medians):"
"$build/bench/time_pairs" "$runs" all "cp sprites.vek target.vek && rm -f .vek-undo/target.vek.*" \
  "$vek put target.vek 7 sprites-out/00007.png" \
  "$vek put target.vek 7 sprites-out/00007.png --no-undo" | sed 's/^/    /'
"$build/bench/time_pairs" "$runs" all "cp sprites.vek target.vek && rm -f .vek-undo/target.vek.*" \
  "$vek import sprites-out target.vek --quiet" \
  "$vek import sprites-out target.vek --quiet --no-undo" | sed 's/^/    /'
