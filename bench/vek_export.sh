#!/usr/bin/env bash
# Times vek export against the loop a user runs today, --jobs 8 against --jobs 1, --jobs 1
# against the zlib floor (bench/deflate_floor: every entry's scanlines deflated by zlib at level
# 1, nothing written) and, when VEK_BASELINE names another build's vek, against that build; and
# reads the peak memory of info, check, export and sheet.
#   bench/vek_export.sh [RUNS] [SAMPLE]
#   VEK_BASELINE=/tmp/build-old/vek bench/vek_export.sh
# The side-by-side figures are interleaved pairs of whole runs (bench/time_pairs, on every
# processor), the output directory removed and `sync` run before each run, untimed.
# RUNS whole runs of each vek command (default 5; the median is given); the user's loop, one
# grab_vek and one ImageMagick convert per entry, is timed on SAMPLE entries (default 20) and
# given per entry, since ImageMagick takes about 0.3 s a run: 2000 entries would take ten
# minutes. Output directories are removed and `sync` run before every run, untimed.
# Needs cmake, ninja, ImageMagick (/usr/bin/convert) and /usr/bin/time (Debian: time), and
# about 300 MB of disk in the build directory.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script too
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-5}
sample=${2:-20}
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")
convert=/usr/bin/convert  # the real ImageMagick, whatever else is on PATH

release_build . "$build" -DVEK_PROGRAM=ON
vek=$build/vek
grab=$build/grab_vek

work=$(mktemp -d "$build/vek-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_bench_files" . many 320 200 2000
"$build/bench/make_bench_files" . big 8192 8192 1

# Before every run: no output left by the one before.
no_output() { rm -rf out out.png; }

user_loop() {  # the first SAMPLE entries, one at a time, as a user converts them today
  local i
  mkdir -p out
  for ((i = 0; i < sample; i++)); do
    "$grab" many.vek "$i" e.raw >/dev/null
    "$convert" -size 320x200 -depth 8 gray:e.raw "out/$i.png"
  done
}

echo "vek export of 2000 entries of 320 x 200 to PNG ($runs runs, median; $(nproc) processors)"
default=$(median no_output "$vek" export many.vek out)
rm -rf out && sync
loop=$(seconds user_loop)
loop_each=$(calc "$loop / $sample")
vek_each=$(calc "$default / 2000")
printf '  vek export, default jobs:              %8.3f s, %.3f ms an entry\n' "$default" \
  "$(calc "$vek_each * 1000")"
printf '  grab_vek + convert, %3d entries:       %8.3f s, %.1f ms an entry\n' "$sample" "$loop" \
  "$(calc "$loop_each * 1000")"
printf '  ratio an entry, loop / vek:            %8.0f (target >= 300)\n' \
  "$(calc "$loop_each / $vek_each")"
one=$(median no_output "$vek" export many.vek out --jobs 1)
eight=$(median no_output "$vek" export many.vek out --jobs 8)
printf '  --jobs 1: %.3f s, --jobs 8: %.3f s, ratio %.2f (target >= 6)\n' "$one" "$eight" \
  "$(calc "$one / $eight")"

pairs() {  # label, command A, command B: the median ratio A / B [lowest, highest]
  local line
  line=$("$build/bench/time_pairs" "$runs" all "rm -rf out" "$2" "$3" | tail -n 1)
  printf '  %-44s %s\n' "$1" \
    "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
echo
echo "side by side, whole runs ($runs pairs): median ratio [lowest, highest]"
pairs "--jobs 1 / --jobs 8 (target >= 6)" "$vek export many.vek out --jobs 1 --quiet" \
  "$vek export many.vek out --jobs 8 --quiet"
pairs "--jobs 1 / zlib floor (target <= 1)" "$vek export many.vek out --jobs 1 --quiet" \
  "$build/bench/deflate_floor many.vek"
if [ -n "${VEK_BASELINE:-}" ]; then
  pairs "default jobs / baseline's (target <= 0.7)" "$vek export many.vek out --quiet" \
    "$VEK_BASELINE export many.vek out"
fi
no_output
"$vek" export many.vek out --quiet
printf '  bytes of the 2000 PNGs: %s; of zlib level 1'"'"'s streams alone: %s\n' \
  "$(cat out/*.png | wc -c)" \
  "$("$build/bench/deflate_floor" many.vek | awk '{ print $3 }')"
if [ -n "${VEK_BASELINE:-}" ]; then
  rm -rf base-out
  "$VEK_BASELINE" export many.vek base-out >/dev/null
  printf '  bytes of the baseline'"'"'s 2000 PNGs: %s\n' "$(cat base-out/*.png | wc -c)"
  rm -rf base-out
fi

echo
echo "peak resident memory, KiB (/usr/bin/time -f %M; target <= 16384)"
peak() {  # label, command...
  local label=$1
  shift
  no_output && sync
  printf '  %-40s %s\n' "$label" "$(peak_kib "$@")"
}
for file in big many; do
  peak "info $file.vek" "$vek" info "$file.vek"
  peak "check $file.vek" "$vek" check "$file.vek"
  peak "export --jobs 1 $file.vek" "$vek" export "$file.vek" out --jobs 1
  peak "sheet $file.vek" "$vek" sheet "$file.vek" out.png
done
