#!/usr/bin/env bash
# Peak resident memory of vek's whole-file commands on 65535 entries, the most a file holds:
# info (text and --json), check, and sheet at a few column counts over entries one pixel wide,
# where each entry of a row of the grid is decoded at once.
#   bench/vek_many_entries.sh
# Needs /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")

release_build . "$build" -- vek_cli make_bench_files
vek=$build/vek
make=$build/bench/make_bench_files

work=$(mktemp -d "$build/entries.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make" . small 8 4 65535
"$make" . thin 1 16 65535

printf '%-40s %s\n' "run (65535 entries)" "peak KiB"
printf '%-40s %s\n' "vek info, 8 x 4" "$(peak_kib "$vek" info small.vek)"
printf '%-40s %s\n' "vek info --json, 8 x 4" "$(peak_kib "$vek" info --json small.vek)"
printf '%-40s %s\n' "vek check, 8 x 4" "$(peak_kib "$vek" check small.vek)"
for columns in 16 4096 65535; do
  printf '%-40s %s\n' "vek sheet --columns $columns, 1 x 16" \
    "$(peak_kib "$vek" sheet thin.vek sheet.png --columns "$columns" --force)"
done
printf '%-40s %s\n' "vek info of the 4-entry sample" \
  "$(peak_kib "$vek" info "$OLDPWD/doc/sample.vek")"
