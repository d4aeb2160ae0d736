#!/usr/bin/env bash
# Times the Python module against vek export, vek import and a reader in plain Python
# (bench/python_read.py says what and the targets).
#   bench/python_read.sh [RUNS]
# Builds the Release tree with the module in VEK_BENCH_BUILD (default build-bench) and makes
# the 2000-entry 320 x 200 file the export benchmark uses.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-7}
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")

release_build . "$build" -DVEK_PROGRAM=ON -DVEK_PYTHON=ON
work=$(mktemp -d "$build/python-read.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_files" "$work" many 320 200 2000
echo "load: $(uptime)"
PYTHONPATH=$build/python /usr/bin/python3 bench/python_read.py "$build/vek" "$work/many.vek" "$runs"
