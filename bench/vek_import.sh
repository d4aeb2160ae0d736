#!/usr/bin/env bash
# Times vek import against what it replaces and against export, and reads its peak memory.
#   bench/vek_import.sh [RUNS]
# - A folder of 200 changed 64 x 64 entries (each picture edited in place, as an editor saves
#   it) put back by one vek import, against 200 vek put runs of the same pictures into a copy of
#   the same file (target: import at least 20 times faster).
# - An unchanged folder of 2000 320 x 200 entries: vek import (which reads every picture back
#   and writes nothing) against the vek export that wrote the folder, both with their default
#   jobs (target: import at most half the export's time); and the same folder with every
#   picture changed, imported into a fresh copy of the file, against the export of the same
#   entries (target: no slower). Interleaved pairs of whole runs (bench/time_pairs).
# - Peak resident memory of import (and export) at 200, 2000 and 65535 entries, unchanged and
#   with every picture of the 65535 changed (target: 16 MiB).
# RUNS whole runs of each (default 5; the median is given); the VEK file is copied afresh and
# `sync` run before every run, untimed. Needs cmake, ninja, python3 with PIL and /usr/bin/time.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script too
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-5}
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")

release_build . "$build" -DVEK_PROGRAM=ON
vek=$build/vek
make=$build/bench/make_bench_files

work=$(mktemp -d "$build/vek-import.XXXXXX")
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

"$make" . small 64 64 200
"$vek" export small.vek small-out >/dev/null
edit_pictures small-out
fresh_small() { cp small.vek target.vek; }
put_loop() {
  local i name
  for ((i = 0; i < 200; i++)); do
    printf -v name 'small-out/%05d.png' "$i"
    "$vek" put target.vek "$i" "$name"
  done
}
fresh_small && "$vek" import small-out target.vek
fresh_small && put_loop && cp target.vek by-put.vek
fresh_small && "$vek" import small-out target.vek >/dev/null && cmp target.vek by-put.vek

echo "vek import of 200 changed 64 x 64 entries ($runs runs, median)"
loop=$(median fresh_small put_loop)
batch=$(median fresh_small "$vek" import small-out target.vek)
printf '  200 vek put runs: %8.3f s\n  one vek import:   %8.3f s\n  ratio put / import: %.1f (target >= 20)\n' \
  "$loop" "$batch" "$(calc "$loop / $batch")"

echo
"$make" . many 320 200 2000
nothing() { rm -rf many-out; }
keep() { :; }
echo "2000 entries of 320 x 200, default jobs ($(nproc) processors; $runs runs, median)"
export_time=$(median nothing "$vek" export many.vek many-out)
cp many.vek before.vek
import_time=$(median keep "$vek" import many-out many.vek)
cmp many.vek before.vek
printf '  vek export into a new folder:  %8.3f s\n  vek import of it, unchanged:   %8.3f s\n  ratio import / export: %.2f (target <= 0.5)\n' \
  "$export_time" "$import_time" "$(calc "$import_time / $export_time")"
pairs() {  # label, prep, command A, command B: the median ratio A / B [lowest, highest]
  local line
  line=$("$build/bench/time_pairs" "$runs" all "$2" "$3" "$4" | tail -n 1)
  printf '  %-44s %s\n' "$1" \
    "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
echo "  side by side, $runs pairs: median ratio [lowest, highest]"
pairs "import unchanged / export (target <= 0.5)" "rm -rf export-out" \
  "$vek import many-out many.vek --quiet" "$vek export many.vek export-out --quiet"
cp -r many-out changed-out
edit_pictures changed-out
pairs "import changed / export (target <= 1)" "rm -rf export-out && cp before.vek target.vek" \
  "$vek import changed-out target.vek --quiet" "$vek export many.vek export-out --quiet"

echo
echo "peak resident memory, KiB (/usr/bin/time -f %M; target <= 16384)"
peak() {  # label, command...
  local label=$1
  shift
  printf '  %-44s %s\n' "$label" "$(peak_kib "$@")"
}
fresh_small
peak "import, 200 changed 64 x 64" "$vek" import small-out target.vek
peak "import, 2000 unchanged 320 x 200" "$vek" import many-out many.vek
"$make" . huge 8 8 65535
rm -rf huge-out
peak "export, 65535 entries of 8 x 8" "$vek" export huge.vek huge-out
peak "import, 65535 unchanged" "$vek" import huge-out huge.vek
edit_pictures_all() {
  /usr/bin/python3 - "$1" <<'PY'
import glob, sys
from PIL import Image
for path in glob.glob(sys.argv[1] + "/*.png"):
    im = Image.open(path)
    im.putpixel((3, 3), 77)
    im.save(path)
PY
}
edit_pictures_all huge-out
peak "import --grow, 65535 changed" "$vek" import huge-out huge.vek --grow
