#!/bin/sh
# Runs the page's browser tests: installs playwright-core from the lock file into WORK
# (npm ci), then the tests in headless Chromium, the screenshots of each step in WORK/shots.
#   tests/browser/run.sh VEK GRAB_VEK WORK
# Without Chromium, Node.js or npm the tests are skipped (exit 77), except under CI=true,
# where that is a failure: tools/install-deps.sh --test installs them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
vek=$1 grab=$2 work=$3
chromium=${CHROMIUM:-/usr/bin/chromium}

missing=
[ -x "$chromium" ] || missing="$missing chromium"
command -v node >/dev/null 2>&1 || missing="$missing node"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  echo "the browser tests need:$missing (tools/install-deps.sh --test installs them)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
rm -rf "$work/shots"
VEK=$vek GRAB_VEK=$grab CHROMIUM=$chromium VEK_ARTIFACTS=$work/shots \
  VEK_NODE_MODULES=$work/node_modules exec node --test --test-reporter=tap "$here/palette_test.mjs" \
  "$here/page_test.mjs" "$here/listing_test.mjs" "$here/editor_test.mjs" "$here/view_test.mjs" "$here/server_test.mjs"
