# shellcheck shell=bash
# Shared by the bench scripts, which source it from the top of the source tree: the Release
# build they time, and the timing of whole runs.

# Configures a Release build of the tree SOURCE in BUILD, with the benchmarks and without the
# tests (and with the cmake options given before a `--`), and builds it quietly: every target,
# or the targets given after the `--`.
release_build() {  # SOURCE BUILD [OPTION...] [-- TARGET...]
  local source=$1 dir=$2 options=() targets=()
  shift 2
  while (($#)) && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  if (($#)); then
    shift
    targets=(--target "$@")
  fi
  cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEK_BENCH=ON \
    -DVEK_TESTS=OFF "${options[@]}" >/dev/null
  cmake --build "$dir" "${targets[@]}" -- --quiet
}

peak_kib() {  # command...: the peak resident memory of one run, in KiB; its output dropped
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

calc() { awk "BEGIN { print $1 }"; }

seconds() {  # command...: wall time of one run, in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  calc "($end - $start) / 1e9"
}

median() {  # SETUP, then the command: the script's $runs times, the setup (and a sync) untimed
  local setup=$1 count=${runs:?the script sets runs} times=() i
  shift
  for ((i = 0; i < count; i++)); do
    "$setup" && sync
    times+=("$(seconds "$@")")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((count + 1) / 2))p"
}
