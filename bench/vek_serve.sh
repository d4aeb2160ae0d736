#!/usr/bin/env bash
# vek serve under 8 clients on loopback, each asking for entries' indices on a kept-alive
# connection: requests a second, the 99th percentile latency, and the server's peak memory
# (VmHWM), on a file of 65535 entries of 32 x 32 and one of 2000 entries of 320 x 200; then the
# same beside 200 connections without the token, slow or silent, made again when ended.
#   bench/vek_serve.sh [SECONDS]
# SECONDS of load on each file (default 10). Also times the listing (/api/file) once.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
seconds=${1:-10}
build=${VEK_BENCH_BUILD:-build-bench}

release_build . "$build"
work=$(mktemp -d "$(cd "$build" && pwd)/vek-serve.XXXXXX")
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

for shape in "32 32 65535" "320 200 2000"; do
  set -- $shape
  "$build/bench/make_bench_files" "$work" many "$1" "$2" "$3"
  "$build/vek" serve "$work/many.vek" >"$work/line" &
  server=$!
  for _ in $(seq 100); do [ -s "$work/line" ] && break; sleep 0.1; done
  url=$(sed 's/.* at //' "$work/line")
  port=${url#http://127.0.0.1:}
  port=${port%%/*}
  token=${url##*#token=}
  listing=$(curl -s -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" \
    -H 'Accept-Encoding: br, gzip' "http://127.0.0.1:$port/api/file")
  echo "$3 entries of $1 x $2: the listing in $listing s"
  "$build/bench/serve_clients" "$port" "$token" "$3" 8 "$seconds"
  "$build/bench/serve_clients" "$port" "$token" "$3" 8 "$seconds" 200
  echo "server peak memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$server/status")"
  kill -TERM "$server"
  wait "$server"
  server=
  rm -f "$work/many.vek" "$work/line"
done
