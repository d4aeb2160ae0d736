# Bash completion for vek. The commands and their options are what `vek --help` and
# `vek COMMAND --help` list, so that they never fall behind the program; entry numbers are
# those `vek info --json` counts in the file named before them.

_vek_commands() {
  vek --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\)  .*/\1/p'
}

# Every option of a command, long and short.
_vek_options() {
  vek "$1" --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n'
}

# The options of a command that take a value: CLI11 shows the value's type after them.
_vek_valued_options() {
  vek "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z-]*\) [A-Z].*/\1/p'
}

# 0 to the entry count less one, when the file is a VEK file vek can read.
_vek_entries() {
  local count
  count=$(vek info --json -- "$1" 2>/dev/null | sed -n 's/^  "entry_count": \([0-9]*\),$/\1/p')
  [[ -n $count && $count -gt 0 ]] && seq 0 $((count - 1))
}

_vek() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$(_vek_commands) --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_vek_options "$command")" -- "$cur"))
    return
  fi

  # The arguments before this one that are not options nor options' values.
  local valued positionals=() i
  valued=" $(_vek_valued_options "$command" | tr '\n' ' ') "
  for ((i = 2; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [[ $word == -* ]]; then
      [[ $word != *=* && $valued == *" $word "* ]] && ((i++))
    else
      positionals+=("$word")
    fi
  done

  case $prev in
    --color) COMPREPLY=($(compgen -W "always never auto" -- "$cur")) ;;
    --format) COMPREPLY=($(compgen -W "png pgm raw" -- "$cur")) ;;
    --entries) COMPREPLY=($(compgen -W "$(_vek_entries "${positionals[0]}")" -- "$cur")) ;;
    --palette) COMPREPLY=($(compgen -W "grey" -- "$cur")) ;;  # and files, by default
    --undo-dir) COMPREPLY=($(compgen -d -- "$cur")) ;;
    *)
      if [[ $valued == *" $prev "* ]]; then
        return  # a number or a colour: nothing to offer
      fi
      case $command:${#positionals[@]} in
        show:1 | put:1)
          COMPREPLY=($(compgen -W "$(_vek_entries "${positionals[0]}")" -- "$cur"))
          ;;
      esac
      ;;
  esac
}

# Files where nothing else is offered: the VEK files, images and folders most arguments are.
complete -o default -F _vek vek
