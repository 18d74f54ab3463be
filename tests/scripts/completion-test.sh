#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# pelkran-cli's shell completion: the bash one sourced (after
# bash-completion itself, when installed) and asked as bash asks it, a
# table of command lines and the words each must offer; the zsh and fish
# ones syntax-checked when those shells are installed.
# With PELKRAN_CLI, every command its --help lists is offered, and each
# command's options are exactly those its own --help names.
#   completion-test.sh COMPLETIONS_DIR [PELKRAN_CLI]
set -uo pipefail
dir=$(cd "$1" && pwd)
cli=${2:-}
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ -r /usr/share/bash-completion/bash_completion ] && source /usr/share/bash-completion/bash_completion
source "$dir/pelkran-cli.bash" || fail "sourcing pelkran-cli.bash"
[ "$(complete -p pelkran-cli 2>/dev/null)" = "complete -F _pelkran_cli pelkran-cli" ] ||
  fail "pelkran-cli is not completed by _pelkran_cli"

cd "$work" || exit 1
touch a.bsa B.BA2 notes.txt Foo.esp
mkdir mods

# Completes LINE as bash would (splitting at '=' as COMP_WORDBREAKS does)
# and prints the words offered, sorted, on one line.
complete_line() {
  local line=$1 word
  COMP_WORDS=()
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  for word in "${words[@]}"; do
    if [[ $word == --*=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=")
      [ -n "${word#*=}" ] && COMP_WORDS+=("${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _pelkran_cli pelkran-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

games="fo3 fo4 fonv oblivion skyrim sse starfield"
# command line | words offered
cases=(
  "pelkran-cli pa|pack"
  "pelkran-cli |data diff edit extract help info list mesh pack texture verify"
  "pelkran-cli --|--help --version"
  "pelkran-cli pack --game |$games"
  "pelkran-cli pack --game=|$games"
  "pelkran-cli data --game f|fo3 fo4 fonv"
  "pelkran-cli list --encoding |1250 1251 1252 932 936 auto utf8"
  "pelkran-cli pack --format |general textures"
  "pelkran-cli pack --compress |auto none"
  "pelkran-cli list |B.BA2 a.bsa mods"
  "pelkran-cli extract --jobs 4 |B.BA2 a.bsa mods"
  "pelkran-cli extract a.bsa |mods"
  "pelkran-cli data |mods"
  "pelkran-cli pack mods |B.BA2 a.bsa mods"
  "pelkran-cli pack --plugin |Foo.esp"
  "pelkran-cli pack mods out.bsa --s|--split --split-size"
  "pelkran-cli data --c|--conflicts"
  "pelkran-cli texture --|--cross --encoding --face --help --mip"
  "pelkran-cli help |data diff edit extract info list mesh pack texture verify"
)
seen=0
for c in "${cases[@]}"; do
  line=${c%%|*}
  expected=${c#*|}
  actual=$(complete_line "$line")
  [ "$actual" = "$expected" ] || fail "'$line' offers '$actual', expected '$expected'"
  seen=$((seen + 1))
done
[ "$seen" -eq "${#cases[@]}" ] || fail "$seen of ${#cases[@]} command lines tried"

if [ -n "$cli" ]; then
  commands=$("$cli" --help | sed -n 's/^  pelkran-cli \([a-z][a-z]*\) .*/\1/p' | grep -vx help | sort -u | xargs)
  [ -n "$commands" ] || fail "no command found in pelkran-cli --help"
  offered=$(complete_line "pelkran-cli " | tr ' ' '\n' | grep -vx help | xargs)
  [ "$offered" = "$commands" ] || fail "commands offered '$offered', --help lists '$commands'"
  for command in $commands; do
    from_help=$({ "$cli" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*'; echo --help; } | sort -u | xargs)
    offered=$(complete_line "pelkran-cli $command --")
    [ "$offered" = "$from_help" ] || fail "'$command --' offers '$offered', its --help names '$from_help'"
  done
fi

checked="bash"
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$dir/_pelkran-cli" || fail "zsh -n _pelkran-cli"
  head -n 1 "$dir/_pelkran-cli" | grep -q '^#compdef pelkran-cli' || fail "_pelkran-cli does not start with #compdef"
  checked+=", zsh"
else
  echo "zsh not installed: its completion not checked"
fi
if command -v fish >/dev/null 2>&1; then
  fish -n "$dir/pelkran-cli.fish" || fail "fish -n pelkran-cli.fish"
  checked+=", fish"
else
  echo "fish not installed: its completion not checked"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "completion: ${#cases[@]} command lines in bash; checked $checked"
