#!/usr/bin/env bash
# Times the import of an 8192 x 8192 picture in its three ways, as whole runs of
# bench/import_peak side by side (a sprite of all 256 values) (bench/time_pairs: interleaved pairs pinned to one CPU,
# VEK_BENCH_CPU, default the last; the median of the per-pair ratios):
#   - the fast path: an indexed PNG whose PLTE is the target palette, against the import of the
#     revision BASE, which took a PNG's indices as they are (the cost of checking the palette);
#   - the exact path: an RGB picture of 256 colours, every one in the palette;
#   - --nearest: the same picture against a palette that has none of its colours, so that every
#     pixel goes through the cache of colours seen, against the exact path.
#   bench/import_colours.sh [RUNS] [BASE]
# RUNS pairs each (default 5). BASE is a git revision (default b7471d5), built from `git archive`
# in the build directory. Needs cmake, ninja, git and perl, and about 1 GB of disk there.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-5}
base=${2:-b7471d5}
build=${VEK_BENCH_BUILD:-build-bench}
cpu=${VEK_BENCH_CPU:-$(($(nproc) - 1))}
size=8192

release_build . "$build" -- import_peak make_sample_png make_bench_files time_pairs
build=$(realpath "$build")
bin=$build/bench

work=$(mktemp -d "$build/import-colours.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/base"
git archive "$base" | tar -x -C "$work/base"
release_build "$work/base" "$work/base-build" -- import_peak
base_peak=$work/base-build/bench/import_peak

cd "$work"
"$bin/make_bench_files" . sprite $size $size
# The sprite's busy bytes are odd and its edit's even: their rows in turn give all 256 values.
perl -e 'open(A, "<", "sprite.raw"); open(B, "<", "sprite-a.raw"); for my $y (0 .. '$size' - 1) {
  read(A, my $a, '$size'); read(B, my $b, '$size'); print($y % 2 ? $b : $a) }' >picture.raw
"$bin/make_sample_png" picture.raw $size $size indexed plain indexed.png
"$bin/make_sample_png" picture.raw $size $size rgb plain rgb.png
# The grey levels, each with its blue one step off: no colour of the RGB greys is in it.
perl -e 'print map { pack("C3", $_, $_, $_ ^ 1) } 0 .. 255' >off-grey.pal
for check in "indexed.png" "rgb.png"; do
  "$bin/import_peak" "$check" $size $size out.raw
  cmp -s out.raw picture.raw || { echo "$check does not import to its bytes" >&2; exit 1; }
done
"$bin/import_peak" rgb.png $size $size out.raw off-grey.pal nearest

pair() {  # title, command A, command B
  echo "$1"
  "$bin/time_pairs" "$runs" "$cpu" "rm -f out.raw" "$2" "$3" | sed 's/^/  /'
}
echo "import of $size x $size pictures, $runs pairs on CPU $cpu"
pair "fast path (indexed, palette agrees): this tree (A) / $base (B)" \
  "$bin/import_peak indexed.png $size $size out.raw" \
  "$base_peak indexed.png $size $size out.raw"
pair "RGB of 256 colours: exact path, this tree (A) / $base (B)" \
  "$bin/import_peak rgb.png $size $size out.raw" \
  "$base_peak rgb.png $size $size out.raw"
pair "RGB of 256 colours: --nearest, none in the palette (A) / exact path (B)" \
  "$bin/import_peak rgb.png $size $size out.raw off-grey.pal nearest" \
  "$bin/import_peak rgb.png $size $size out.raw"
