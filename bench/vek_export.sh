#!/usr/bin/env bash
# Times vek export against the loop a user runs today, --jobs 8 against --jobs 1, and reads
# the peak memory of info, check, export and sheet.
#   bench/vek_export.sh [RUNS] [SAMPLE]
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
build=${VEK_BENCH_BUILD:-build-bench}
convert=/usr/bin/convert  # the real ImageMagick, whatever else is on PATH

release_build . "$build" -DVEK_PROGRAM=ON
vek=$PWD/$build/vek
grab=$PWD/$build/grab_vek

work=$(mktemp -d "$PWD/$build/vek-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/bench/make_bench_files" . many 320 200 2000
"$OLDPWD/$build/bench/make_bench_files" . big 8192 8192 1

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
printf '  --jobs 1: %.3f s, --jobs 8: %.3f s, ratio %.2f (target >= 5)\n' "$one" "$eight" \
  "$(calc "$one / $eight")"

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
