#!/usr/bin/env bash
# Runs the README's first command, as a new user would, in a fresh clone of this repository's
# committed state, and checks what it says at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
cd "$work/clone"
command=$(awk '/<!-- first command -->/ { found = 1; next }
               found && /^```sh$/ { inside = 1; next }
               inside && /^```$/ { exit }
               inside { print }' README.md)
[ -n "$command" ] || { echo "no first command found in README.md"; exit 1; }
output=$(bash -c "$command" 2>&1) || { echo "$output"; echo "the README's first command failed"; exit 1; }
expected="try.vek is unchanged; entry1.raw holds 768 bytes, 32 x 24"
if [ "$(tail -n 1 <<<"$output")" != "$expected" ]; then
  echo "$output"
  echo "the README's first command did not end with: $expected"
  exit 1
fi
echo "README first command: $(tail -n 3 <<<"$output" | tr '\n' '|')"
