#!/usr/bin/env bash
# vek serve's peak memory (VmHWM) with 8 clients at once: on a file of one 65535 x 65535 entry
# (4 GiB of indices; a run every 256th row, the other rows blank), each client reading the
# first 512 MiB of its indices from /api/indices and /api/entries/0/indices; and on a file of
# 65535 entries of 32 x 32, each client reading the listing (/api/file), and then each reading
# what the page reads (the summary, or the largest piece of the listing, of 1024 entries).
#   bench/serve_memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=${VEK_BENCH_BUILD:-build-bench}

release_build . "$build"
work=$(mktemp -d "$(cd "$build" && pwd)/vek-serve-memory.XXXXXX")
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

python3 - "$work/huge.vek" <<'PY'
import struct, sys
w = h = 65535
rows = bytearray()
for y in range(h):
    if y % 256:
        rows += b"\xff\xff"
    else:
        rows += struct.pack("<HH", 1000, 2000) + bytes((y + x) % 255 + 1 for x in range(2000))
open(sys.argv[1], "wb").write(b"VEK1" + struct.pack("<HHH", w, h, 1) + b"\xab\xcd" +
                              struct.pack("<I", 16) + rows)
PY
"$build/bench/make_bench_files" "$work" many 32 32 65535

# Starts the server on FILE; sets server, port and token.
start() {
  "$build/vek" serve "$1" >"$work/line" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do [ -s "$work/line" ] && break; sleep 0.1; done
  local url
  url=$(sed 's/.* at //' "$work/line")
  port=${url#http://127.0.0.1:}
  port=${port%%/*}
  token=${url##*#token=}
}

# Eight clients at once, each reading at most LIMIT bytes of PATH (PATH2 for every other one).
clients() {
  local limit=$1 path=$2 path2=${3:-$2} pids=() i
  for i in $(seq 8); do
    local p=$path
    [ $((i % 2)) -eq 0 ] && p=$path2
    # curl ends with an error once head has read its fill: that is the point.
    (curl -s -H "Authorization: Bearer $token" "http://127.0.0.1:$port$p" | head -c "$limit" >/dev/null || true) &
    pids+=($!)
  done
  wait "${pids[@]}"
}

stop() {
  echo "  server peak memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$server/status")"
  kill -TERM "$server"
  wait "$server" || true
  server=
}

echo "one 65535 x 65535 entry ($(stat -c %s "$work/huge.vek") bytes), 8 clients reading 512 MiB each:"
start "$work/huge.vek"
start_s=$(date +%s.%N)
clients $((512 << 20)) "/api/indices?first=0&count=1" "/api/entries/0/indices"
echo "  took $(echo "$(date +%s.%N) - $start_s" | bc) s"
stop

echo "65535 entries of 32 x 32, 8 clients reading the listing at once:"
start "$work/many.vek"
clients $((1 << 30)) "/api/file"
stop

echo "65535 entries of 32 x 32, 8 clients reading the summary or a piece of 1024 entries at once:"
start "$work/many.vek"
clients $((1 << 30)) "/api/summary" "/api/entries?first=64511&count=1024"
stop
