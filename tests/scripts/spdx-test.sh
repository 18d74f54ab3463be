#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence line: scripts/add-spdx.sh puts it in each kind of file in
# that file's comment form, after a "#!" line, "#compdef", an XML
# declaration or a manual page's title, once however often it runs, and
# leaves exempt files alone; then no tracked source file of the checkout
# lacks it.
#   spdx-test.sh ADD_SPDX_SCRIPT SOURCE_DIR
set -euo pipefail
script=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A folder outside any git checkout, so the script walks it with find.
fixture=$work/tree
mkdir -p "$fixture/src" "$fixture/.ci" "$fixture/completions" "$fixture/build/x"
printf 'int main() {}\n' >"$fixture/src/a.cpp"
printf '#pragma once\n' >"$fixture/src/a.h"
printf 'project(X)\n' >"$fixture/CMakeLists.txt"
printf '#!/usr/bin/env bash\necho hi\n' >"$fixture/run.sh"
printf '#!/usr/bin/env bash\necho ci\n' >"$fixture/.ci/run"
printf '#compdef x\n' >"$fixture/completions/_x"
printf '<?xml version="1.0"?>\n<a/>\n' >"$fixture/src/a.xml"
printf '<svg/>\n' >"$fixture/src/a.svg"
printf '[Desktop Entry]\nName=X\n' >"$fixture/src/a.desktop"
printf 'X(1)\n' >"$fixture/a.1.scd"
printf '# Title\n' >"$fixture/README.md"
printf 'int x;\n' >"$fixture/build/x/generated.cpp"
chmod +x "$fixture/run.sh"

# path | the file's expected first lines after the script ran (\n between)
cases=(
  "src/a.cpp|// SPDX-License-Identifier: GPL-3.0-or-later\nint main() {}"
  "src/a.h|// SPDX-License-Identifier: GPL-3.0-or-later\n#pragma once"
  "CMakeLists.txt|# SPDX-License-Identifier: GPL-3.0-or-later\nproject(X)"
  "run.sh|#!/usr/bin/env bash\n# SPDX-License-Identifier: GPL-3.0-or-later\necho hi"
  ".ci/run|#!/usr/bin/env bash\n# SPDX-License-Identifier: GPL-3.0-or-later\necho ci"
  "completions/_x|#compdef x\n# SPDX-License-Identifier: GPL-3.0-or-later"
  "src/a.xml|<?xml version=\"1.0\"?>\n<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n<a/>"
  "src/a.svg|<!-- SPDX-License-Identifier: GPL-3.0-or-later -->\n<svg/>"
  "src/a.desktop|# SPDX-License-Identifier: GPL-3.0-or-later\n[Desktop Entry]\nName=X"
  "a.1.scd|X(1)\n; SPDX-License-Identifier: GPL-3.0-or-later"
  "README.md|# Title"
  "build/x/generated.cpp|int x;"
)

if bash "$script" --check "$fixture" >"$work/check.out" 2>&1; then
  fail "--check passed on files without the line"
fi
grep -q 'no licence line: src/a.cpp' "$work/check.out" || fail "--check did not name src/a.cpp"
for run in 1 2; do
  bash "$script" "$fixture" >/dev/null || fail "run $run: the script failed"
  seen=0
  for c in "${cases[@]}"; do
    path=${c%%|*}
    expected=$(printf '%b' "${c#*|}")
    actual=$(cat "$fixture/$path")
    [ "$actual" = "$expected" ] || fail "run $run: $path is"$'\n'"$actual"$'\n'"expected"$'\n'"$expected"
    seen=$((seen + 1))
  done
  [ "$seen" -eq "${#cases[@]}" ] || fail "run $run: $seen of ${#cases[@]} cases checked"
done
[ -x "$fixture/run.sh" ] || fail "run.sh lost its execute bit"
bash "$script" --check "$fixture" >/dev/null || fail "--check failed after the script ran"

# The checkout itself.
if ! bash "$script" --check "$source_dir"; then
  fail "source files without the licence line (see above)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "licence lines: ${#cases[@]} kinds of file, the checkout"
