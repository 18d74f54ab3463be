#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files that present Pelkran to the desktop: the desktop file passes
# desktop-file-validate, the AppStream file `appstreamcli validate
# --no-net`; the AppStream id is the desktop file's name, which main.cpp
# gives the window; the archive types the desktop file, the AppStream file
# and the MIME definitions name are the same two; and the MIME definitions
# build a MIME database with update-mime-database, when installed.
#   desktop-files-test.sh SOURCE_DIR
set -uo pipefail
app=$1/src/app
export LC_ALL=C
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

metainfo=$(ls "$app"/*.metainfo.xml)
[ "$(echo "$metainfo" | wc -l)" -eq 1 ] || fail "not one metainfo file: $metainfo"
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
# The program's own desktop file, beside the file managers' service menu
# (KDE's Type=Service format, which desktop-file-validate does not read).
desktop=$(ls "$app"/*.desktop | grep -v -- '-servicemenu\.desktop$')
[ "$(echo "$desktop" | wc -l)" -eq 1 ] || fail "not one desktop file: $desktop"

for tool in desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null 2>&1 ||
    fail "$tool is not installed (scripts/install-deps.sh test installs it)"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate says: $out"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
fi

[ "$(basename "$desktop")" = "$id.desktop" ] || fail "the desktop file is $(basename "$desktop"), the AppStream id $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream file launches no $id.desktop"
grep -q "setDesktopFileName(QStringLiteral(\"$id\"))" "$app/main.cpp" ||
  fail "main.cpp does not give the window the desktop file name $id"

from_mime=$(sed -n 's|.*<mime-type type="\([^"]*\)">.*|\1|p' "$app/pelkran-mime.xml" | sort)
from_desktop=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
from_metainfo=$(sed -n 's|.*<mediatype>\(.*\)</mediatype>.*|\1|p' "$metainfo" | sort)
[ "$(echo "$from_mime" | wc -l)" -eq 2 ] || fail "pelkran-mime.xml defines [$(echo $from_mime)], not two types"
[ "$from_desktop" = "$from_mime" ] || fail "the desktop file names [$(echo $from_desktop)], pelkran-mime.xml [$(echo $from_mime)]"
[ "$from_metainfo" = "$from_mime" ] || fail "the AppStream file names [$(echo $from_metainfo)], pelkran-mime.xml [$(echo $from_mime)]"

if command -v update-mime-database >/dev/null 2>&1; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/mime/packages"
  cp "$app/pelkran-mime.xml" "$work/mime/packages/pelkran.xml"
  # XDG_DATA_DIRS names the folder, so that no note says it is not searched.
  out=$(XDG_DATA_HOME=$work XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>&1) || fail "update-mime-database: $out"
  [ -z "$out" ] || fail "update-mime-database says: $out"
  for type in $from_mime; do
    [ -f "$work/mime/$type.xml" ] || fail "the MIME database holds no $type"
  done
else
  echo "update-mime-database not installed: the MIME database not built"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "desktop files: $id.desktop, its AppStream file and the types [$(echo $from_mime)] agree and validate"
