#!/usr/bin/env bash
# Times whole runs of grab_vek and poke_vek against `cat RAW > fresh file` on the same image,
# on input written in large writes and on input written in 4 KiB writes (one table each), and
# reads their peak memory.
#   bench/compare.sh [RUNS]        RUNS interleaved pairs a case (default 15)
# Each case runs both commands in turn, pinned to one CPU (VEK_BENCH_CPU, default the last),
# with fresh output files (and a fresh copy of the VEK file for poke_vek) and `sync` before
# every run, untimed. The figure is the median of the per-pair time ratios tool / cat.
# VEK_BENCH_BUILD names the build directory (default build-bench).
# Needs about 900 MB of disk in the build directory, and /usr/bin/time (Debian: time).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-15}
cpu=${VEK_BENCH_CPU:-$(($(nproc) - 1))}
build=${VEK_BENCH_BUILD:-build-bench}

release_build . "$build"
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
# The same files written again in 4 KiB writes, as most programs write: the page cache then
# holds them in 4 KiB pages, where a file written in large writes sits in large folios.
for file in sprite.vek sprite.raw sprite-a.raw sprite-b.raw small.vek small.raw small-a.raw \
  small-b.raw; do
  dd if="$file" of="4k-$file" bs=4096 status=none
done

ratio() {  # label, prep, tool command, cat command
  local line
  line=$("$pairs" "$runs" "$cpu" "$2" "$3" "$4" | tail -n 1)
  printf '%-44s %s\n' "$1" "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}

# Each patch writes an image other than the one stored, of the same encoded length: the prep
# points patch.raw at the two of them in turn. The VEK file is copied afresh, in the writes of
# its kind.
patch_prep() {  # file prefix, dd block size, name
  printf '%s' "rm -f work.vek out.raw && dd if=$1$3.vek of=work.vek bs=$2 status=none && \
n=\$((\$(cat turn 2>/dev/null || echo 0) + 1)) && echo \$n > turn && \
if [ \$((n % 2)) = 1 ]; then ln -sf $1$3-a.raw patch.raw; else ln -sf $1$3-b.raw patch.raw; fi"
}

table() {  # title, file prefix, dd block size
  echo
  printf '%-44s %s\n' "$1 (tool / cat, $runs pairs, CPU $cpu)" "median ratio [min, max]"
  ratio "grab_vek 8192 x 8192" 'rm -f out.raw' "$grab ${2}sprite.vek 0 out.raw" \
    "cat ${2}sprite.raw > out.raw"
  ratio "poke_vek 8192 x 8192, entry before another" "$(patch_prep "$2" "$3" sprite)" \
    "$poke work.vek 0 patch.raw 8192 8192" "cat patch.raw > out.raw"
  ratio "grab_vek 320 x 200, whole run" 'rm -f out.raw' "$grab ${2}small.vek 0 out.raw" \
    "cat ${2}small.raw > out.raw"
  ratio "poke_vek 320 x 200, whole run" "$(patch_prep "$2" "$3" small)" \
    "$poke work.vek 0 patch.raw 320 200" "cat patch.raw > out.raw"
}

table "input written in large writes" "" 8M
table "input written in 4 KiB writes" "4k-" 4096

echo
printf '%-44s %s\n' "peak resident memory (/usr/bin/time -f %M)" "KiB"
peak() {  # label, command...
  local label=$1
  shift
  printf '%-44s %s\n' "$label" "$(peak_kib "$@")"
}
for prefix in "" 4k-; do
  kind=${prefix:+, 4 KiB writes}
  cp "${prefix}sprite.vek" work.vek
  peak "grab_vek 8192 x 8192$kind" "$grab" "${prefix}sprite.vek" 0 out.raw
  peak "poke_vek 8192 x 8192$kind" "$poke" work.vek 0 "${prefix}sprite-a.raw" 8192 8192
done
cp wide.vek work.vek
peak "grab_vek 65535 x 64" "$grab" wide.vek 0 out.raw
peak "poke_vek 65535 x 64" "$poke" work.vek 0 wide.raw 65535 64
peak "cat of the 8192 x 8192 RAW file" cat sprite.raw
