#!/usr/bin/env bash
# Builds the tools and runs every check: formatting, both compilers with warnings as errors,
# the sanitizers, and the full test suite. Stops at the first failure.
#   tests/run_all.sh            all of it
#   VEK_QUICK=1 tests/run_all.sh  one g++ build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
out=${VEK_BUILD_ROOT:-build-check}
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

configure_and_test() {  # name, then cmake arguments
  local name=$1
  shift
  cmake -S . -B "$out/$name" -G Ninja -DVEK_WERROR=ON "$@" >/dev/null
  cmake --build "$out/$name" -j "$jobs" -- --quiet
  ctest --test-dir "$out/$name" -j "$jobs" --output-on-failure --timeout 600 |
    grep -v -E '^ *(Start +[0-9]+|[0-9]+/[0-9]+ Test +#)'
}

if [ -z "${VEK_QUICK:-}" ]; then
  step "formatting (clang-format)"
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

  step "clang++, warnings as errors"
  CXX=clang++ configure_and_test clang

  step "clang++ with AddressSanitizer and UndefinedBehaviorSanitizer"
  CXX=clang++ configure_and_test sanitize -DVEK_SANITIZE=ON
fi

step "g++, warnings as errors"
CXX=g++ configure_and_test gcc
