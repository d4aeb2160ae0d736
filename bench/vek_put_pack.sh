#!/usr/bin/env bash
# Times vek put against poke_vek on the same patch, vek put --grow, and vek pack against a copy
# of a file of the same size, and reads the peak memory of each, on 8192 x 8192 entries.
#   bench/vek_put_pack.sh [RUNS]
# RUNS whole runs of each (default 5; the median is given). The VEK file is copied back and
# `sync` run before every run, untimed. A put flushes the file four times (a put --grow twice)
# where poke_vek flushes none, so the ratio shows the price of being crash-safe.
# Needs cmake, ninja and /usr/bin/time (Debian: time), and about 700 MB of disk in the build
# directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-5}
build=${VEK_BENCH_BUILD:-build-bench}

release_build . "$build"
vek=$PWD/$build/vek
poke=$PWD/$build/poke_vek

work=$(mktemp -d "$PWD/$build/vek-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/bench/make_bench_files" . big 8192 8192 2
head -c $((8192 * 8192)) /dev/urandom >dense.raw # longer than entry 0's room
mkdir pack
cp big.raw pack/a.raw
cp big-a.raw pack/b.raw
echo '{"width": 8192, "height": 8192, "entries": [{"image": "a.raw"}, {"image": "b.raw"}]}' \
  >pack/vek.json
"$vek" pack pack packed.vek

# Before every run: try.vek a fresh copy of big.vek, and no out.vek.
fresh_copy() { rm -f try.vek out.vek && cp big.vek try.vek; }

echo "8192 x 8192 entries ($runs runs, median)"
poke_time=$(median fresh_copy "$poke" try.vek 0 big-a.raw 8192 8192)
put_time=$(median fresh_copy "$vek" put try.vek 0 big-a.raw --format raw)
grow_time=$(median fresh_copy "$vek" put try.vek 0 dense.raw --format raw --grow)
pack_time=$(median fresh_copy "$vek" pack pack out.vek)
copy_time=$(median fresh_copy cp packed.vek out.vek)
printf '  poke_vek in place:      %7.3f s\n' "$poke_time"
printf '  vek put in place:       %7.3f s, ratio put / poke_vek %.2f\n' "$put_time" \
  "$(calc "$put_time / $poke_time")"
printf '  vek put --grow:         %7.3f s\n' "$grow_time"
printf '  vek pack, 2 entries:    %7.3f s, ratio pack / cp of the result %.2f\n' "$pack_time" \
  "$(calc "$pack_time / $copy_time")"

echo
echo "peak resident memory, KiB (/usr/bin/time -f %M; target <= 16384)"
peak() {  # label, command...
  local label=$1
  shift
  fresh_copy && sync
  printf '  %-28s %s\n' "$label" "$(peak_kib "$@")"
}
peak "poke_vek in place" "$poke" try.vek 0 big-a.raw 8192 8192
peak "vek put in place" "$vek" put try.vek 0 big-a.raw --format raw
peak "vek put --grow" "$vek" put try.vek 0 dense.raw --format raw --grow
peak "vek pack" "$vek" pack pack out.vek
