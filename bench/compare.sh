#!/usr/bin/env bash
# Times whole runs of grab_vek and poke_vek against `cat RAW > fresh file` on the same image,
# and reads their peak memory.
#   bench/compare.sh [RUNS]        RUNS interleaved pairs a case (default 15)
# Each case runs both commands in turn, pinned to one CPU (VEK_BENCH_CPU, default the last),
# with fresh output files (and a fresh copy of the VEK file for poke_vek) and `sync` before
# every run, untimed. The figure is the median of the per-pair time ratios tool / cat.
# Needs about 400 MB of disk in the build directory, and /usr/bin/time (Debian: time).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
cpu=${VEK_BENCH_CPU:-$(($(nproc) - 1))}
build=${VEK_BENCH_BUILD:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEK_BENCH=ON -DVEK_TESTS=OFF \
  >/dev/null
cmake --build "$build" -- --quiet
grab=$PWD/$build/grab_vek
poke=$PWD/$build/poke_vek
pairs=$PWD/$build/bench/time_pairs

work=$(mktemp -d "$PWD/$build/files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for entry in "sprite 8192 8192" "small 320 200" "wide 65535 64"; do
  # shellcheck disable=SC2086
  "$OLDPWD/$build/bench/make_bench_files" . $entry
done

printf '%-44s %s\n' "case (tool / cat, $runs pairs, CPU $cpu)" "median ratio [min, max]"
ratio() {  # label, prep, tool command, cat command
  local line
  line=$("$pairs" "$runs" "$cpu" "$2" "$3" "$4" | tail -n 1)
  printf '%-44s %s\n' "$1" "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
ratio "grab_vek 8192 x 8192" 'rm -f out.raw' "$grab sprite.vek 0 out.raw" "cat sprite.raw > out.raw"
ratio "poke_vek 8192 x 8192, entry before another" 'cp sprite.vek work.vek && rm -f out.raw' \
  "$poke work.vek 0 sprite.raw 8192 8192" "cat sprite.raw > out.raw"
ratio "grab_vek 320 x 200, whole run" 'rm -f out.raw' "$grab small.vek 0 out.raw" \
  "cat small.raw > out.raw"
ratio "poke_vek 320 x 200, whole run" 'cp small.vek work.vek && rm -f out.raw' \
  "$poke work.vek 0 small.raw 320 200" "cat small.raw > out.raw"

echo
printf '%-44s %s\n' "peak resident memory (/usr/bin/time -f %M)" "KiB"
peak() {  # label, command...
  local label=$1
  shift
  printf '%-44s %s\n' "$label" "$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)"
}
cp sprite.vek work.vek
peak "grab_vek 8192 x 8192" "$grab" sprite.vek 0 out.raw
peak "poke_vek 8192 x 8192" "$poke" work.vek 0 sprite.raw 8192 8192
cp wide.vek work.vek
peak "grab_vek 65535 x 64" "$grab" wide.vek 0 out.raw
peak "poke_vek 65535 x 64" "$poke" work.vek 0 wide.raw 65535 64
peak "cat of the 8192 x 8192 RAW file" cat sprite.raw
