#!/usr/bin/env bash
# Measures the patch of vek diff and the time of vek diff and vek apply.
#   bench/vek_patch.sh [RUNS]
# A 2000-entry file of 320 x 200 entries (bench/make_bench_files) with 20 entries changed (row
# 10 of each picture, every visible byte another value) by a vek import of a folder of those
# 20 pictures:
# - the patch's size against 1.1 x the 20 new encodings compressed by zstd (target: at most),
#   and against `xdelta3 -e -s BASE MODDED` (target: smaller); BPS is left out, as Debian has
#   no BPS writer; the same for the 20 entries redrawn with new sprites and grown;
# - vek apply of the patch into a fresh copy of BASE against vek import of the same 20
#   pictures into another (target: at most 1.5 x);
# - vek diff of the two files against vek check of both (target: at most 1 x).
# Interleaved pairs of whole runs (bench/time_pairs), RUNS pairs (default 11), the copies made
# afresh and `sync` run before every run, untimed. Needs cmake, ninja, python3, zstd, xdelta3.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script too
cd "$(dirname "$0")/.."
. bench/lib.sh
runs=${1:-11}
build=$(realpath -m "${VEK_BENCH_BUILD:-build-bench}")

release_build . "$build" -DVEK_PROGRAM=ON
vek=$build/vek
make=$build/bench/make_bench_files

work=$(mktemp -d "$build/vek-patch.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make" . base 320 200 2000 >/dev/null
list=$(seq -s, 0 100 1900)
"$vek" export base.vek changed --entries "$list" --format raw --quiet
# Every nonzero byte of row 10 made another nonzero value: each encoding keeps its length.
/usr/bin/python3 - changed <<'PY'
import glob, sys
for path in sorted(glob.glob(sys.argv[1] + "/*.raw")):
    data = bytearray(open(path, "rb").read())
    for x in range(320 * 10, 320 * 11):
        if data[x]:
            data[x] = data[x] % 255 + 1
    open(path, "wb").write(bytes(data))
PY
cp base.vek modded.vek
"$vek" import changed modded.vek --quiet >/dev/null
"$vek" diff base.vek modded.vek p.vekpatch >/dev/null
cp base.vek check.vek
"$vek" apply p.vekpatch check.vek >/dev/null
"$vek" diff modded.vek check.vek | tail -n 1 | grep -qx '0 entries changed, 2000 unchanged'

# The 20 new encodings as MODDED stores them, one after the other and one file each.
/usr/bin/python3 - modded.vek "$list" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height, count = struct.unpack_from("<HHH", data, 4)
out = open("encodings.bin", "wb")
for index in map(int, sys.argv[2].split(",")):
    at = start = struct.unpack_from("<I", data, 12 + 4 * index)[0]
    for _ in range(height):
        lead = struct.unpack_from("<H", data, at)[0]
        at += 2 if lead == 0xFFFF else 4 + struct.unpack_from("<H", data, at + 2)[0]
    out.write(data[start:at])
    open("entry-%d.bin" % index, "wb").write(data[start:at])
PY
size() { stat -c %s "$1"; }
zstd -q -19 -c encodings.bin >encodings.19.zst
zstd -q -3 -c encodings.bin >encodings.3.zst
each=0
for f in entry-*.bin; do each=$((each + $(zstd -q -19 -c "$f" | wc -c))); done
xdelta3 -e -f -s base.vek modded.vek x.vcdiff
patch=$(size p.vekpatch)
echo "the patch of 20 changed 320 x 200 entries of 2000 (bytes)"
printf '  vek diff patch:                          %8d\n' "$patch"
printf '  the 20 encodings, uncompressed:          %8d\n' "$(size encodings.bin)"
printf '  the 20 encodings, zstd -19, together:    %8d  (patch / it: %.3f, target <= 1.1)\n' \
  "$(size encodings.19.zst)" "$(calc "$patch / $(size encodings.19.zst)")"
printf '  the 20 encodings, zstd -3, together:     %8d  (patch / it: %.3f)\n' \
  "$(size encodings.3.zst)" "$(calc "$patch / $(size encodings.3.zst)")"
printf '  the 20 encodings, zstd -19, each alone:  %8d  (patch / it: %.3f)\n' \
  "$each" "$(calc "$patch / $each")"
printf '  xdelta3 -e -s BASE MODDED:               %8d  (patch / it: %.3f, target < 1)\n' \
  "$(size x.vcdiff)" "$(calc "$patch / $(size x.vcdiff)")"
echo "  BPS: no BPS writer in Debian (apt-cache search bps, flips, beat): left out"

# The same 20 entries redrawn instead: new sprites, most longer than their room, so that
# import --grow moves them to the end of the file. The patch holds their whole pictures.
cp -r changed redrawn
/usr/bin/python3 - redrawn <<'PY'
import glob, random, sys
random.seed(27)
for path in sorted(glob.glob(sys.argv[1] + "/*.raw")):
    data = bytearray(320 * 200)
    for y in range(200):
        left, right = random.randrange(0, 60), random.randrange(0, 60)
        for x in range(left, 320 - right):
            data[y * 320 + x] = 0 if random.randrange(8) == 0 else random.randrange(1, 256)
    open(path, "wb").write(bytes(data))
PY
cp base.vek redrawn.vek
"$vek" import redrawn redrawn.vek --grow --quiet >/dev/null
"$vek" diff base.vek redrawn.vek r.vekpatch >/dev/null
/usr/bin/python3 - redrawn.vek "$list" redrawn.bin <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height, count = struct.unpack_from("<HHH", data, 4)
with open(sys.argv[3], "wb") as out:
    for index in map(int, sys.argv[2].split(",")):
        at = start = struct.unpack_from("<I", data, 12 + 4 * index)[0]
        for _ in range(height):
            lead = struct.unpack_from("<H", data, at)[0]
            at += 2 if lead == 0xFFFF else 4 + struct.unpack_from("<H", data, at + 2)[0]
        out.write(data[start:at])
PY
zstd -q -19 -c redrawn.bin >redrawn.19.zst
xdelta3 -e -f -s base.vek redrawn.vek r.vcdiff
patch=$(size r.vekpatch)
echo
echo "the same 20 entries redrawn, moved to the end of the file by import --grow (bytes)"
printf '  vek diff patch:                          %8d\n' "$patch"
printf '  the 20 encodings, zstd -19, together:    %8d  (patch / it: %.3f, target <= 1.1)\n' \
  "$(size redrawn.19.zst)" "$(calc "$patch / $(size redrawn.19.zst)")"
printf '  xdelta3 -e -s BASE MODDED:               %8d  (patch / it: %.3f, target < 1)\n' \
  "$(size r.vcdiff)" "$(calc "$patch / $(size r.vcdiff)")"

pairs() {  # label, prep, command A, command B: the median ratio A / B [lowest, highest]
  local line
  line=$("$build/bench/time_pairs" "$runs" all "$2" "$3" "$4" | tail -n 1)
  printf '  %-44s %s\n' "$1" \
    "$(sed -E 's/A\/B: median ([0-9.]+), min ([0-9.]+), max ([0-9.]+).*/\1 [\2, \3]/' <<<"$line")"
}
printf '#!/bin/sh\n"%s" check base.vek && "%s" check modded.vek\n' "$vek" "$vek" >check_both.sh
echo
echo "side by side, $runs pairs: median ratio [lowest, highest]; load: $(uptime | sed 's/.*load/load/')"
pairs "apply / import of the same 20 (target <= 1.5)" \
  "cp base.vek a.vek && cp base.vek b.vek" \
  "$vek apply p.vekpatch a.vek" "$vek import changed b.vek --quiet"
pairs "diff / check of both (target <= 1)" "true" \
  "$vek diff base.vek modded.vek" "sh check_both.sh"
