#!/usr/bin/env bash
# Times the page of vek serve in headless Chromium (bench/vek_page.mjs): the first screen of
# thumbnails of a 2000-entry file of 320 x 200 and of a 65535-entry file of 32 x 32, a palette
# change, and the save of an edited 320 x 200 entry, click to confirmed.
#   bench/vek_page.sh [RUNS]
# RUNS of each (default 10; the median and the slowest are given). Needs cmake, ninja,
# Chromium (/usr/bin/chromium), Node.js and npm (tools/install-deps.sh --test), and about
# 200 MB of disk in the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-10}
build=${VEK_BENCH_BUILD:-build-bench}

release_build . "$build" -DVEK_PROGRAM=ON
build=$(cd "$build" && pwd)

modules=$build/page-bench
mkdir -p "$modules"
cp tests/browser/package.json tests/browser/package-lock.json "$modules/"
(cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)

work=$(mktemp -d "$build/page-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_files" "$work" many 320 200 2000
"$build/bench/make_bench_files" "$work" small 32 32 65535
# A palette of 256 distinct colours, so that the change from grey redraws every pixel.
node -e 'process.stdout.write(Buffer.from([...Array(768)].map((_, k) => [k / 3 | 0, 255 - (k / 3 | 0), (7 * (k / 3 | 0)) % 256][k % 3])))' \
  >"$work/game.pal"

VEK=$build/vek VEK_NODE_MODULES=$modules/node_modules \
  node bench/vek_page.mjs "$runs" "$work/many.vek" "$work/small.vek" "$work/game.pal"
