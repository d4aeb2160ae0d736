#!/usr/bin/env bash
# Peak resident memory of importing an 8192 x 8192 image, in each form the import reads (grey,
# RGB, RGBA and indexed, plain and interlaced), beside `cat` of the RAW file it gives; checks
# that each import gives back the bytes the image was made from. The PNGs are made by
# bench/make_sample_png through libpng: ImageMagick's default resource policy on Debian
# refuses colour images this large.
#   bench/image_memory.sh
# Needs about 1 GB of disk in the build directory and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=${VEK_BENCH_BUILD:-build-bench}
size=8192

release_build . "$build" -- import_peak make_sample_png make_bench_files
peak=$PWD/$build/bench/import_peak

work=$(mktemp -d "$PWD/$build/images.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/bench/make_bench_files" . sprite $size $size

printf '%-28s %s\n' "image ($size x $size)" "peak KiB"
for form in grey rgb rgba indexed; do
  for layout in plain interlaced; do
    "$OLDPWD/$build/bench/make_sample_png" sprite.raw $size $size $form $layout in.png
    kib=$(/usr/bin/time -f %M "$peak" in.png $size $size out.raw 2>&1 >/dev/null)
    verdict=""
    cmp -s out.raw sprite.raw || verdict=" (WRONG BYTES)"
    printf '%-28s %s%s\n' "$form, $layout" "$kib" "$verdict"
    rm -f in.png out.raw
  done
done
printf '%-28s %s\n' "cat of the RAW file" "$(/usr/bin/time -f %M sh -c 'cat sprite.raw > out.raw' 2>&1)"
