#!/usr/bin/env bash
# Times what the undo costs a change: vek put of one 320 x 200 entry, and vek import of 200
# changed 320 x 200 entries, each with its undo against the same run with --no-undo (target:
# the undo at most 10 % of the run, a ratio of at most 1.10). Interleaved pairs of whole runs
# (bench/time_pairs); before every run the file is copied afresh and its .vek-undo folder
# removed, untimed, so that each undo also makes its folder (the dearest case: one more flush).
# Then the undo's size against the old encodings it holds.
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

"$build/bench/make_bench_files" . files 320 200 200
"$vek" export files.vek out --quiet >/dev/null
edit_pictures out
fresh="cp files.vek target.vek && rm -rf .vek-undo"
eval "$fresh" && "$vek" import out target.vek --quiet >/dev/null
ls .vek-undo/target.vek.*.vekpatch >/dev/null # the import kept its undo

pairs() {  # label, command A, command B: the median ratio A / B [lowest, highest]
  local line
  line=$("$build/bench/time_pairs" "$runs" all "$fresh" "$2" "$3" | tail -n 1)
  printf '  %-36s %s\n' "$1" \
    "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
echo "the undo's cost, with / --no-undo ($runs pairs: median ratio [lowest, highest]; target <= 1.10)"
echo "  load: $(uptime | sed 's/.*load average/load average/')"
pairs "vek put, one 320 x 200 entry" \
  "$vek put target.vek 7 out/00007.png" "$vek put target.vek 7 out/00007.png --no-undo"
pairs "vek import, 200 changed 320 x 200" \
  "$vek import out target.vek --quiet" "$vek import out target.vek --quiet --no-undo"
echo "  the same, one process at a time (the time of each, median):"
"$build/bench/time_pairs" "$runs" all "$fresh" "$vek import out target.vek --quiet" \
  "$vek import out target.vek --quiet --no-undo" | sed 's/^/    /'

echo
eval "$fresh" && "$vek" import out target.vek --quiet >/dev/null
undo=$(stat -c %s .vek-undo/target.vek.*.vekpatch)
stored=$(VEK=$vek /usr/bin/python3 - <<'PY'
import json, os, subprocess
info = json.loads(subprocess.run([os.environ["VEK"], "info", "--json", "files.vek"],
                                 capture_output=True, check=True).stdout)
print(sum(e["stored"] for e in info["entries"]))
PY
)
printf 'the import'"'"'s undo: %d bytes for 200 old encodings of %d bytes (%.1f %%)\n' \
  "$undo" "$stored" "$(calc "100 * $undo / $stored")"
