#!/usr/bin/env bash
# Runs every code block of README.md as a new user would: in order, in one shell session, at the
# top of a scratch copy of the source tree, with a home folder of its own. Fails when a block
# fails, naming its line.
#   tests/readme_blocks.sh          in a fresh clone of the committed state, where the first
#                                   command builds the programs (run_all.sh, so CI, runs this)
#   tests/readme_blocks.sh BUILD    in a copy of the working tree's tracked files, with BUILD, a
#                                   build folder of this tree, as its build/; the first command,
#                                   which makes build/, is left out (ctest runs this)
# A block is taken by its fence, and by the comment on the line before it:
#   ```sh                 run as written, in the session: what it exports or sources stays for
#                         the blocks after it, and a command that fails fails the test
#   ```console            a transcript: each "$ COMMAND" must succeed and print, standard output
#                         and error together, exactly the lines below it
#   ``` (no language)     not a command (a synopsis, a file's contents): not run
#   <!-- first command -->  its output must end with the drawing in readme_first_command.expected
#   <!-- server -->         it serves until Ctrl-C: run until it prints its URL, the page and
#                           the listing fetched from that URL, then sent SIGINT; it must exit 0
#   <!-- not run: WHY -->   not run (the command that runs this test); each program it names
#                           must exist
# The harness's own names start with readme_, so that a block does not change them.
set -euo pipefail
readme_path=$PATH
readme_repo=$(cd "$(dirname "$0")/.." && pwd)
readme_build=${1:-}
readme_work=$(mktemp -d)
readme_current='' readme_log='' readme_server=''

readme_end() {
  local status=$?
  if [ -n "$readme_server" ]; then kill -KILL -- "-$readme_server" 2>/dev/null || true; fi
  if [ $status -ne 0 ] && [ -n "$readme_current" ]; then
    [ -n "$readme_log" ] && [ -s "$readme_log" ] && cat "$readme_log"
    echo "README.md:$readme_current: this block failed (status $status)"
  fi
  rm -rf "$readme_work"
  exit $status
}
trap readme_end EXIT

readme_fail() {
  echo "README.md:$readme_current: $*"
  readme_current=''
  exit 1
}

# The tree the blocks run in.
if [ -z "$readme_build" ]; then
  git clone -q "$readme_repo" "$readme_work/tree"
else
  readme_build=$(cd "$readme_build" && pwd)
  mkdir "$readme_work/tree"
  git -C "$readme_repo" ls-files -z |
    while IFS= read -r -d '' readme_name; do
      [ -e "$readme_repo/$readme_name" ] || continue
      mkdir -p "$readme_work/tree/$(dirname "$readme_name")"
      cp -P "$readme_repo/$readme_name" "$readme_work/tree/$readme_name"
    done
  ln -s "$readme_build" "$readme_work/tree/build"
fi
mkdir "$readme_work/home" "$readme_work/blocks"
export HOME=$readme_work/home

# The blocks, one file each: blocks/N.KIND (sh, console, first, server, skip), and
# blocks/N.line, the line of its fence.
awk -v out="$readme_work/blocks" '
  /^<!-- first command -->$/ { mark = "first"; next }
  /^<!-- server -->$/ { mark = "server"; next }
  /^<!-- not run: .* -->$/ { mark = "skip"; next }
  !inside && /^```/ {
    inside = 1; n++
    lang = substr($0, 4)
    kind = lang == "console" ? "console" : lang == "sh" ? (mark != "" ? mark : "sh") : "text"
    if (lang != "sh" && mark != "") { printf "line %d: a marker before a block that is not sh\n", NR; bad = 1 }
    file = sprintf("%s/%03d.%s", out, n, kind)
    printf "" > file
    print NR > sprintf("%s/%03d.line", out, n)
    mark = ""; next
  }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file; next }
  /./ { mark = "" }
  END { if (inside) { print "a block is not closed"; bad = 1 } exit bad }
' "$readme_work/tree/README.md" || { echo "README.md: cannot be read into blocks"; exit 1; }

# A transcript's "$ COMMAND", with the lines below it in readme_expected.
readme_check() {
  [ -n "$readme_command" ] || return 0
  local output
  if ! output=$(eval "$readme_command" 2>&1); then
    printf '%s\n' "$output"
    readme_fail "\$ $readme_command: failed"
  fi
  if [ "$output" != "$readme_expected" ]; then
    diff <(printf '%s\n' "$readme_expected") <(printf '%s\n' "$output") || true
    readme_fail "\$ $readme_command: printed other lines than the README shows (diff above)"
  fi
}

cd "$readme_work/tree"
readme_count=0
for readme_block in "$readme_work"/blocks/*.*; do
  readme_kind=${readme_block##*.}
  [ "$readme_kind" = line ] && continue
  readme_current=$(cat "${readme_block%.*}.line")
  readme_log=$readme_work/log
  case $readme_kind in
  text) continue ;;
  sh)
    # A block that sets the PATH or loads the completion must do it itself: it starts from
    # the PATH the test was given and without vek's completion.
    if grep -q 'PATH=' "$readme_block"; then PATH=$readme_path; fi
    if grep -q completion "$readme_block"; then complete -r vek 2>/dev/null || true; fi
    source "$readme_block" >"$readme_log" 2>&1
    if grep -q 'PATH=' "$readme_block"; then
      case $(command -v vek) in
      "$readme_work"/*) ;;
      *) readme_fail "vek on the PATH is not the one of the tree: $(command -v vek || echo none)" ;;
      esac
    fi
    if grep -q completion "$readme_block"; then
      complete -p vek >/dev/null 2>&1 || readme_fail "vek's completion is not loaded"
    fi
    ;;
  first)
    if [ -n "$readme_build" ]; then
      echo "README.md:$readme_current: the first command left out: build/ is $readme_build"
      continue
    fi
    source "$readme_block" >"$readme_log" 2>&1
    # It ends by drawing entry 1 (a diamond in grey) with vek show: into a file, in plain
    # characters by luminance, scaled up to 80 columns, compared line by line (the blank lines
    # at the end aside, which $(...) drops from both).
    readme_expected=$(cat "$readme_repo/tests/readme_first_command.expected")
    readme_output=$(cat "$readme_log")
    readme_lines=$(printf '%s\n' "$readme_expected" | wc -l)
    if [ "$(tail -n "$readme_lines" <<<"$readme_output")" != "$readme_expected" ]; then
      tail -n "$readme_lines" <<<"$readme_output"
      readme_fail "it did not end with the drawing in tests/readme_first_command.expected"
    fi
    ;;
  console)
    readme_command='' readme_expected=''
    while IFS= read -r readme_text; do
      if [[ $readme_text == '$ '* ]]; then
        readme_check
        readme_command=${readme_text#'$ '} readme_expected=''
      elif [ -z "$readme_command" ]; then
        readme_fail "a transcript's first line is not a \"\$ COMMAND\""
      else
        readme_expected+=${readme_expected:+$'\n'}$readme_text
      fi
    done <"$readme_block"
    readme_check
    ;;
  server)
    # Its own session, so that SIGINT reaches the server as Ctrl-C would.
    coproc READMESERVE { exec setsid bash -c "$(cat "$readme_block")" 2>&1; }
    readme_server=$READMESERVE_PID
    exec {readme_out}<&"${READMESERVE[0]}"
    readme_url='' readme_said='' readme_read=0
    while IFS= read -r -t 60 readme_text <&"$readme_out" || { readme_read=$? && false; }; do
      readme_said+=$readme_text$'\n'
      if [[ $readme_text =~ serving\ .*\ at\ (http://[^[:space:]]+/#token=([0-9a-f]+))$ ]]; then
        readme_url=${BASH_REMATCH[1]} readme_token=${BASH_REMATCH[2]}
        break
      fi
    done
    if [ -z "$readme_url" ]; then
      [ $readme_read -gt 128 ] && readme_fail "no URL printed within 60 s: $readme_said"
      readme_fail "it ended before it printed a URL: $readme_said"
    fi
    # The page, which needs no token (the fragment is the page's alone), and the listing with it.
    curl -fsS --max-time 30 -o "$readme_work/page.html" "${readme_url%%#*}" ||
      readme_fail "cannot fetch $readme_url"
    grep -qi '<html' "$readme_work/page.html" || readme_fail "$readme_url is not the page"
    readme_listing=$(curl -fsS --max-time 30 -H "Authorization: Bearer $readme_token" \
      "${readme_url%%/#*}/api/file") || readme_fail "cannot fetch the listing"
    [[ $readme_listing == *'"entry_count":'* ]] || readme_fail "the listing has no entry count"
    kill -INT -- "-$readme_server"
    readme_status=0
    wait "$readme_server" || readme_status=$?
    readme_server=''
    readme_said+=$(cat <&"$readme_out")
    exec {readme_out}<&-
    [ $readme_status -eq 0 ] || readme_fail "stopped by SIGINT, it exited $readme_status: $readme_said"
    ;;
  skip)
    # Each command of it (between ;, &&, || and |) must start with a program there is.
    while read -r readme_program _; do
      [ -n "$readme_program" ] || continue
      if [[ $readme_program == */* ]]; then
        [ -x "$readme_program" ] || readme_fail "$readme_program is not a program in the tree"
      else
        command -v "$readme_program" >/dev/null || readme_fail "$readme_program is not on the PATH"
      fi
    done < <(grep -v '^ *#' "$readme_block" | sed -E 's/(&&|\|\||;|\|)/\n/g')
    ;;
  esac
  readme_count=$((readme_count + 1))
done
readme_current=''

echo "README.md: $readme_count code blocks run as written"
