#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs scripts/install-deps.sh (its path in $1) as a user without root, on a
# PATH holding only a stub dpkg-query (libgtest-dev and libsquish-dev not
# installed, everything else installed), grep and, in some cases, a stub
# sudo. Without a working sudo it must name the missing packages of the set
# asked for and the apt-get command, and stop with exit status 2; it must
# never reach apt-get.
set -uo pipefail
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
cat >"$dir/bin/dpkg-query" <<'STUB'
#!/bin/bash
for p; do :; done # the last argument: the package
case "$p" in
  libgtest-dev | libsquish-dev) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;;
  *) printf 'install ok installed' ;;
esac
STUB
cat >"$dir/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get ran" >&2
exit 99
STUB
chmod +x "$dir/bin/dpkg-query" "$dir/bin/apt-get"
ln -s "$(command -v grep)" "$dir/bin/grep"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# case: set, sudo stub ("" for none), expected status, expected lines of stderr
run_case() {
  local set=$1 sudo=$2 want=$3
  shift 3
  rm -f "$dir/bin/sudo"
  if [ -n "$sudo" ]; then
    printf '#!/bin/bash\n%s\n' "$sudo" >"$dir/bin/sudo"
    chmod +x "$dir/bin/sudo"
  fi
  local err status
  err=$(PATH="$dir/bin" PELKRAN_DEPS_UID=1000 /bin/bash "$script" $set 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq "$want" ] || fail "install-deps.sh $set (sudo: ${sudo:-none}): exit $status, not $want: $err"
  local line
  for line; do
    grep -qxF -- "$line" <<<"$err" || fail "install-deps.sh $set (sudo: ${sudo:-none}): no line '$line' in: $err"
  done
  if grep -q "apt-get ran" <<<"$err"; then fail "install-deps.sh $set (sudo: ${sudo:-none}) ran apt-get"; fi
  cases=$((cases + 1))
}

cases=0
missing_line="install-deps.sh: missing packages: libgtest-dev libsquish-dev"
command_line="  apt-get update && apt-get install -y --no-install-recommends libgtest-dev libsquish-dev"
# No sudo at all: the default set and "test" are everything.
run_case "" "" 2 "$missing_line" "$command_line"
run_case test "" 2 "$missing_line" "$command_line"
# A sudo that refuses (the user may not use it).
run_case test "echo 'Sorry, user may not run sudo' >&2; exit 1" 2 "$missing_line" "$command_line"
# The build set misses nothing: no sudo needed, nothing run.
run_case build "" 0
# A set it does not know.
run_case frob "" 2 "usage: install-deps.sh [build|test]"
[ "$cases" -eq 5 ] || fail "ran $cases cases, not 5"
[ "$failures" -eq 0 ] && echo "all $cases cases passed"
exit $((failures > 0))
