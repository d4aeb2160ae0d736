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
# It ends by drawing entry 1 (a diamond in grey) with vek show: into a pipe, in plain
# characters by luminance, scaled up to 80 columns, each line compared byte for byte (the blank
# lines at the end aside, which the shell's $(...) drops from both).
expected=$(cat "$repo/tests/readme_first_command.expected")
lines=$(printf '%s\n' "$expected" | wc -l)
if [ "$(tail -n "$lines" <<<"$output")" != "$expected" ] ||
  [ "$(tail -n 1 <<<"$output")" != "$(tail -n 1 <<<"$expected")" ]; then
  echo "$output"
  echo "the README's first command did not end with the drawing in tests/readme_first_command.expected"
  exit 1
fi
echo "README first command: ends with entry 1 drawn in $lines lines:"
sed 's/\x1b\[[0-9;]*m//g' <<<"$expected"
