#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages and the programs' --help say the same: the commands
# `pelkran-cli --help` lists are the subsections of pelkran-cli(1)'s
# COMMANDS; the options `pelkran-cli COMMAND --help` lists are the ones its
# subsection describes, and those of `pelkran-cli --help` the ones of
# DESCRIPTION; the options `pelkran --help` lists are those of
# pelkran(1)'s OPTIONS. Then both pages build with scdoc and man reads
# them without a warning.
#   man-help-test.sh MAN_SOURCE_DIR PELKRAN_CLI [PELKRAN]
set -uo pipefail
man_dir=$1
cli=$2
gui=${3:-}
export LC_ALL=C
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The options named in standard input, one per line, sorted, no repeats.
long_options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }
all_options() { grep -oE -- '(^|[^a-z0-9-])--?[a-z][a-z0-9-]*' | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u; }

# The lines of an scdoc page from the heading "# NAME" (or "## NAME") to
# the next heading of any level.
section() {
  awk -v h="$2" '
    /^#+ / { on = ($0 == h) ; next }
    on' "$1"
}
# The terms of a section's definitions: the lines that a tab-indented
# line follows, holding the option's name in bold.
terms() { awk '/^\t/ { if (prev ~ /^\*-/) print prev } { prev = $0 }'; }

same() {
  local what=$1 from_help=$2 from_page=$3
  if [ "$from_help" != "$from_page" ]; then
    fail "$what: --help lists [$(echo $from_help)], the page [$(echo $from_page)]"
  fi
}

cli_page=$man_dir/pelkran-cli.1.scd
usage=$("$cli" --help) || fail "pelkran-cli --help failed"
help_commands=$(printf '%s\n' "$usage" | sed -n 's/^  pelkran-cli \([a-z][a-z]*\) .*/\1/p' | grep -vx help | sort -u)
page_commands=$(awk '/^# COMMANDS/ { on = 1; next } /^# / { on = 0 } on && /^## / { print $2 }' "$cli_page" | sort -u)
same "pelkran-cli's commands" "$help_commands" "$page_commands"
[ -n "$help_commands" ] || fail "no command found in pelkran-cli --help"

count=0
for command in $help_commands; do
  from_help=$("$cli" "$command" --help | long_options)
  from_page=$(section "$cli_page" "## $command" | terms | long_options)
  same "pelkran-cli $command" "$from_help" "$from_page"
  [ -n "$from_help" ] || fail "pelkran-cli $command --help lists no option"
  count=$((count + 1))
done
[ "$count" -eq "$(echo "$help_commands" | wc -w)" ] || fail "$count commands compared"

same "pelkran-cli" "$(printf '%s\n' "$usage" | grep '^  pelkran-cli --' | long_options)" \
  "$(section "$cli_page" "# DESCRIPTION" | terms | long_options)"

if [ -n "$gui" ]; then
  from_help=$("$gui" --help | awk '/^Options:/ { on = 1; next } /^[A-Z]/ { on = 0 } on' |
    sed 's/^ *\(-[^ ]*\( -[^ ]*\)*\).*/\1/' | all_options)
  from_page=$(section "$man_dir/pelkran.1.scd" "# OPTIONS" | terms | all_options)
  same "pelkran" "$from_help" "$from_page"
  [ -n "$from_help" ] || fail "pelkran --help lists no option"
fi

# Each page builds and reads without a warning from scdoc, groff or man.
if command -v scdoc >/dev/null 2>&1 && command -v man >/dev/null 2>&1; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  for page in pelkran pelkran-cli; do
    if ! scdoc <"$man_dir/$page.1.scd" >"$work/$page.1"; then
      fail "scdoc $page.1.scd"
      continue
    fi
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page(1): $warnings"
  done
else
  echo "scdoc or man not installed: the pages not built"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manual pages: $count commands of pelkran-cli${gui:+ and pelkran} match their --help"
