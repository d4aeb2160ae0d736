#!/usr/bin/env bash
# Installs from Debian the packages that are missing for building the tools, or, with --test,
# for building and running every check. Does nothing when all are there.
#   tools/install-deps.sh          to build grab_vek, poke_vek and vek
#   tools/install-deps.sh --test   to run tests/run_all.sh as well
set -euo pipefail

build_packages=(cmake make g++ pkg-config libpng-dev libdeflate-dev libcli11-dev nlohmann-json3-dev
  libcpp-httplib-dev libxxhash-dev libzstd-dev pybind11-dev python3-dev python3-numpy)
test_packages=(ninja-build clang libclang-rt-14-dev clang-format git libgtest-dev libgmock-dev
  libbenchmark-dev xdelta3 valgrind strace pngcheck python3-pil imagemagick fiu-utils libfiu-dev
  lintian dpkg-dev file curl nodejs chromium python3-pytest)

wanted=("${build_packages[@]}")
if [ "${1:-}" = --test ]; then
  wanted+=("${test_packages[@]}")
  # Debian's nodejs comes without npm; a nodejs that carries its own conflicts with the package.
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing from Debian: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
