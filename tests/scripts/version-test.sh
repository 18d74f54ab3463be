#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One version everywhere: the project's (CMakeLists.txt) is the newest
# section of CHANGELOG.md and the newest release of the AppStream file, on
# the same date, and what `pelkran-cli --version` and `pelkran --version`
# print (the About box shows the same define).
#   version-test.sh VERSION SOURCE_DIR PELKRAN_CLI [PELKRAN]
set -uo pipefail
version=$1
source_dir=$2
cli=$3
gui=${4:-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

heading=$(grep -m1 '^## ' "$source_dir/CHANGELOG.md")
changelog_version=$(sed -n 's/^## \([^ ]*\) (\([0-9-]*\))$/\1/p' <<<"$heading")
changelog_date=$(sed -n 's/^## \([^ ]*\) (\([0-9-]*\))$/\2/p' <<<"$heading")
[ "$changelog_version" = "$version" ] || fail "CHANGELOG.md's newest section is '$heading', not version $version"

metainfo=$source_dir/src/app/org.example.pelkran.Pelkran.metainfo.xml
release=$(grep -m1 '<release ' "$metainfo")
[[ $release == *"version=\"$version\""* ]] || fail "the newest AppStream release is '$release', not $version"
[[ $release == *"date=\"$changelog_date\""* ]] || fail "the newest AppStream release '$release' is not dated $changelog_date as CHANGELOG.md"

[ "$("$cli" --version)" = "pelkran-cli $version" ] || fail "pelkran-cli --version prints '$("$cli" --version)'"
if [ -n "$gui" ]; then
  [ "$("$gui" --version)" = "Pelkran $version" ] || fail "pelkran --version prints '$("$gui" --version)'"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "version $version of $changelog_date everywhere"
