#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Changing an archive: `pelkran-cli edit` replacing one file of big.bsa and
# of big.ba2 (about 200 MB of content each, written by make_archives, about
# 56 MB compressed) and of big-stored.bsa (the same content packed stored:
# about 200 MB on disk) in place, against `cp` of the same archive. Every other entry is copied through as stored,
# so the edit should cost about what the copy does (goal: at most 1.3x).
# Each run starts from a fresh copy of the archive (made outside the
# timing); medians of $RUNS runs after one warm-up, with the archives in the
# page cache for both.
#
#   bench/bench_edit.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build-bench}}
out=${2:-${OUT_DIR:-bench/out}}
runs=${RUNS:-7}
cli="$build/src/cli/pelkran-cli"
mkdir -p "$out"
[ -f "$out/big.bsa" ] && [ -f "$out/big.ba2" ] || "$build/bench/make_archives" "$out"

work="$out/edit"
rm -rf "$work"
mkdir -p "$work/add/meshes/set7"
head -c 40000 /dev/urandom | base64 >"$work/add/meshes/set7/part3.nif"
if [ ! -f "$out/big-stored.bsa" ]; then
  "$cli" extract "$out/big.bsa" "$work/tree" >/dev/null
  mkdir -p "$work/src" && mv "$work/tree/meshes" "$work/src/"
  "$cli" pack "$work/src" "$out/big-stored.bsa" --version 104 --compress none >/dev/null
  rm -rf "$work/tree" "$work/src"
fi

median() {
  local prepare=$1
  shift
  $prepare; "$@" >/dev/null 2>&1
  local times=()
  for _ in $(seq "$runs"); do
    $prepare
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

printf 'Changing an archive (load average %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for name in big.bsa big.ba2 big-stored.bsa; do
  src="$out/$name"
  ext=${name##*.}
  fresh() { rm -f "$work/copy.$ext" "$work/edited.$ext"; cp "$src" "$work/edited.$ext"; sync; }
  clear() { rm -f "$work/copy.$ext"; sync; }
  cat "$src" >/dev/null
  t_cp=$(median clear cp "$src" "$work/copy.$ext")
  # A copy that replaces the old archive safely, as the edit does: the new
  # one beside it, then moved over it.
  t_mv=$(median fresh sh -c "cp '$src' '$work/copy.$ext' && mv '$work/copy.$ext' '$work/edited.$ext'")
  t_edit=$(median fresh "$cli" edit "$work/edited.$ext" --add "$work/add")
  # The same edit into a new file, as cp makes one: nothing replaced.
  t_new=$(median clear "$cli" edit "$src" --add "$work/add" --output "$work/copy.$ext")
  fresh
  "$cli" edit "$work/edited.$ext" --add "$work/add" | head -1 >"$work/said"
  mb=$(( $(stat -c %s "$src") >> 20 ))
  printf '%s (%d MB; %s)\n' "$name" "$mb" "$(cat "$work/said")"
  printf '  in place:  edit %.3fs  cp %.3fs  ratio %.2f  cp+mv over it %.3fs  ratio %.2f\n' \
    "$t_edit" "$t_cp" "$(echo "$t_edit / $t_cp" | bc -l)" "$t_mv" "$(echo "$t_edit / $t_mv" | bc -l)"
  printf '  --output:  edit %.3fs  cp %.3fs  ratio %.2f\n' "$t_new" "$t_cp" "$(echo "$t_new / $t_cp" | bc -l)"
done
rm -rf "$work"
