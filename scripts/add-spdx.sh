#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence line at the top of every source file that lacks it, in
# the file's own comment form, after a "#!" line, a zsh "#compdef" line, an
# XML declaration or an scdoc page's title:
#   add-spdx.sh [--check] [DIR]
# DIR (default: the checkout this script is in) is walked through
# `git ls-files` when it is the top of a git checkout, else with find
# (leaving out .git and build folders). --check changes nothing: it names each file
# without the line and exits 1 if there is any. Running it again changes
# nothing. Markdown, pictures and tool settings (.clang-format, .gitignore)
# carry no line.
set -euo pipefail
readonly line='SPDX-License-Identifier: GPL-3.0-or-later'

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# The comment form for a file, or nothing when it carries no line.
comment_form() {
  local path=$1 name=${1##*/}
  case "$name" in
    *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp) echo '//' ;;
    CMakeLists.txt | *.cmake | *.sh | *.bash | *.zsh | *.fish | *.supp | *.desktop | *.py) echo '#' ;;
    *.xml | *.svg | *.xml.in) echo '<!--' ;;
    *.scd) echo ';' ;;
    *.md | *.png | *.jpg | *.svgz | .clang-format | .gitignore | LICENSE) ;;
    *)
      # Scripts without an extension (.ci/run) and zsh's completion
      # functions (_command, starting "#compdef").
      if head -n 1 "$path" 2>/dev/null | grep -q '^#!\|^#compdef'; then
        echo '#'
      fi
      ;;
  esac
}

# In a git checkout (DIR its top), the tracked files, and when adding also
# the new ones git does not ignore; else every file below DIR.
list_files() {
  local top
  top=$(git rev-parse --show-toplevel 2>/dev/null || true)
  if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(pwd -P)" ]; then
    if [ "$check" -eq 1 ]; then
      git ls-files -z
    else
      git ls-files -z --cached --others --exclude-standard
    fi | tr '\0' '\n'
  else
    find . \( -name .git -o -name 'build*' -o -name _CPack_Packages \) -prune -o -type f -print |
      sed 's|^\./||'
  fi
}

has_line() { head -n 5 "$1" | grep -q 'SPDX-License-Identifier:'; }

# Writes FILE with the line in FORM after its first line when that is a
# "#!" line, zsh's "#compdef" (which must stay first), an XML declaration
# or a manual page's title (scdoc wants it first), else at the very top.
add_line() {
  local file=$1 form=$2 text tmp
  case "$form" in
    '<!--') text="<!-- $line -->" ;;
    *) text="$form $line" ;;
  esac
  tmp=$(mktemp "$file.spdx.XXXXXX")
  local first=""
  IFS= read -r first <"$file" || true
  if [[ "$first" == '#!'* || "$first" == '#compdef'* || "$first" == '<?xml'* || "$form" == ';' ]]; then
    { printf '%s\n%s\n' "$first" "$text"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$text"; cat "$file"; } >"$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  form=$(comment_form "$file")
  [ -n "$form" ] || continue
  has_line "$file" && continue
  if [ "$check" -eq 1 ]; then
    echo "no licence line: $file"
    missing=$((missing + 1))
  else
    add_line "$file" "$form"
    echo "added: $file"
  fi
done < <(list_files)

if [ "$check" -eq 1 ] && [ "$missing" -gt 0 ]; then
  echo "$missing file(s) without '$line'; scripts/add-spdx.sh adds it" >&2
  exit 1
fi
exit 0
