#!/usr/bin/env bash
# Builds the tools and runs every check: formatting, every code block of the README in a fresh
# clone, clang++ and g++ with warnings as errors, the test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short run of every fuzz target, the end-to-end tests under
# valgrind, and the test suite. Stops at the first failure.
#   tests/run_all.sh                         everything
#   VEK_QUICK=1 tests/run_all.sh             the g++ build and its tests only
#   VEK_FUZZ_SECONDS=600 tests/run_all.sh    longer fuzzing (default 60 s a target)
#   VEK_JOBS=6 tests/run_all.sh              build and test with 6 jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${VEK_BUILD_ROOT:-build-check}
jobs=${VEK_JOBS:-$(nproc)}
fuzz_seconds=${VEK_FUZZ_SECONDS:-60}

step() { printf '\n=== %s\n' "$*"; }

step "Debian packages the build and the checks need"
tools/install-deps.sh --test

build() {  # name, then cmake arguments
  local name=$1
  shift
  cmake -S . -B "$out/$name" -G Ninja -DVEK_WERROR=ON "$@" >/dev/null
  cmake --build "$out/$name" -j "$jobs" -- --quiet
}

run_tests() {  # name, then ctest arguments
  local name=$1
  shift
  ctest --test-dir "$out/$name" -j "$jobs" --output-on-failure --timeout 900 "$@" |
    grep -v -E '^ *(Start +[0-9]+|[0-9]+/[0-9]+ Test +#)'
}

fuzz() {
  local dir=$out/fuzz targets="decode_entry row_codec gather grab_vek poke_vek palette image_import survey pack manifest request_head"
  rm -rf "$dir/seeds" "$dir/artifacts"
  mkdir -p "$dir/artifacts"
  "$dir/fuzz/make_fuzz_seeds" "$dir/seeds"
  local pids=() target
  for target in $targets; do
    mkdir -p "$dir/corpus/$target"
    # The gathered writer needs thousands of operations to fill its stores.
    local max_len=4096
    [ "$target" = gather ] && max_len=65536
    "$dir/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" -max_len=$max_len \
      -artifact_prefix="$dir/artifacts/$target-" "$dir/corpus/$target" \
      $([ -d "$dir/seeds/$target" ] && echo "$dir/seeds/$target") \
      >"$dir/$target.log" 2>&1 &
    pids+=($!)
  done
  local failed=0 i=0
  for target in $targets; do
    if ! wait "${pids[$i]}"; then
      failed=1
      echo "fuzz target $target failed:"
      tail -n 40 "$dir/$target.log"
    fi
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$dir/$target.log" || echo 'no summary')"
    i=$((i + 1))
  done
  return $failed
}

if [ -z "${VEK_QUICK:-}" ]; then
  step "formatting (clang-format)"
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

  step "every code block of the README, as written, in a fresh clone (the first one builds it)"
  tests/readme_blocks.sh

  step "clang++, warnings as errors"
  CXX=clang++ build clang
  run_tests clang

  step "clang++ with AddressSanitizer and UndefinedBehaviorSanitizer"
  CXX=clang++ build sanitize -DVEK_SANITIZE=ON
  # libfiu's preload under the sanitizers' interceptors has now and then hung a run for the
  # whole test timeout; the libfiu cases run in the clang and g++ builds, and the sanitizers
  # see the same paths through the preload of our own (the other fault tests).
  run_tests sanitize -E 'Libfiu'

  step "fuzz targets, ${fuzz_seconds} s each (libFuzzer, with the sanitizers)"
  CXX=clang++ build fuzz -DVEK_FUZZ=ON
  fuzz
fi

step "g++, warnings as errors"
CXX=g++ build gcc

if [ -z "${VEK_QUICK:-}" ]; then
  # Dynamically linked, so that valgrind can watch every allocation. The sweeps run thousands
  # of programs, too slow under valgrind (the fuzz targets and the sanitizer build cover
  # them), a file size limit would stop valgrind's own writes, an address-space limit would
  # stop valgrind itself, strace's fault injection would hit valgrind's own calls, and the
  # fault and crash tests of put, pack and import (WriteFaults/*) preload libraries into the
  # program that valgrind cannot host.
  step "end-to-end tests with every program under valgrind memcheck"
  CXX=g++ build valgrind -DVEK_STATIC=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  VEK_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
--errors-for-leak-kinds=all --vgdb=no" run_tests valgrind -E 'Sweep|FullDisk|AddressSpace|InjectedFault|Faults'
fi

step "the test suite (g++ build)"
run_tests gcc
